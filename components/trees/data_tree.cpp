/*
 * Gives the template-driven tree entity a tree control of its own and lets the designer place it.
 * TDPTree creates the control in CreateView, hands it to the base through SetTree and takes both
 * links apart in DestroyView. PlaceTreeEntity is the shared placing routine: the caller supplies
 * the constructor, and the routine attaches, builds, positions and shows the result. The plug-in
 * registers the design action with the session, and the mapper finds it there by name when the
 * selected entity fits.
 */
#include "components/trees/data_tree.h"

#include <mutex>

#include "components/base/form_entity.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "ui/controls/panel.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

// The design-menu kind set of the place action.
constexpr std::uint8_t kPlaceTreeKinds = 4;
constexpr const char* kPlaceTreeImage = "tree";
constexpr const char* kPlaceTreeCaption = "Разместить дерево";

}  // namespace

// --- TDPTree -------------------------------------------------------------------------------------

TDPTree::TDPTree(plat::TComponent* owner) : TDPTreeCustom(owner) {}

TDPTree::~TDPTree() {
  // The control is a component of this entity and may outlive this destructor body. Without the
  // removal, its free notification would run a lambda that writes to a TDPTree already destroyed.
  if (FControl) FControl->RemoveFreeNotification(this);
}

void TDPTree::CreateView() {
  TScenarioEntity::CreateView();
  auto* control = new TKRTree(this);
  FControl = control;
  // If something else frees the control first, the pointer is cleared, so DestroyView and the
  // destructor do not touch a dead control.
  control->AddFreeNotification(this, [this](TKRCustomPanel*) { FControl = nullptr; });
  SetTree(control);
  control->SetVisible(false);
  control->SetOptions(control->Options() | kDataTreeCtrlOptions);
  // The default size of 100 by 150 is for a newly made tree; one being loaded is not given it.
  if (!IsLoading()) control->SetBounds(0, 0, kDataTreeWidth, kDataTreeHeight);
  if (TKRCustomPanel* host = GetParentClientPanel()) control->SetParent(host);
  SetControl(control);
}

void TDPTree::DestroyView() {
  TScenarioEntity::DestroyView();
  // The nodes refer to the templates and their groups: they go with the control now.
  SetTree(nullptr);
  if (TKRTree* control = FControl) {
    // The pointer is cleared and the notification removed before the delete below, so the
    // control's end does not call back into this entity.
    FControl = nullptr;
    control->RemoveFreeNotification(this);
    if (TControlInterface* binding = ControlInterface(); binding && binding->Control() == control) {
      // The binding gives up its entity only if that is still this one, but its control in either
      // case, because the control is about to be deleted.
      if (binding->GetEntity() == this) binding->SetEntity(nullptr);
      binding->SetControl(nullptr);
    }
    delete control;
  }
}

std::string TDPTree::GetKindCaption() { return kDataTreeCaption; }

void TDPTree::GetPropPanelClasses(std::vector<TClass>& classes) {
  TDPTreeCustom::GetPropPanelClasses(classes);
  classes.push_back(&TTreePropPanel::ClassInfo());
}

// --- TTreePropPanel ------------------------------------------------------------------------------

TTreePropPanel::TTreePropPanel(plat::TComponent* owner) : TTreeItemsPropPanelCustom(owner) {}

std::vector<TClass> TTreePropPanel::TemplateClasses() const {
  // The label and the object list, as the module's start registered them.
  std::vector<TClass> classes;
  TClassList& stored = StoredClassList();
  // The outer loop runs over the names, so the label comes before the object list whatever their
  // order of registration. A name that is not registered is simply absent from the result.
  for (const char* name : {"TDPTreeItemLabel", "TDPTreeItemDSList"}) {
    for (int i = 0; i < stored.Count(); ++i) {
      if (stored.ClassAt(i)->ClassName() == name) classes.push_back(stored.ClassAt(i));
    }
  }
  return classes;
}

// --- TTreePlugin ---------------------------------------------------------------------------------

TTreePlugin::TTreePlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = kDataTreeCaption;
}

TTreePlugin::~TTreePlugin() = default;

void TTreePlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  if (!GetClientApplication()) return;
  FAction = new TDesignAction(
      this, 0,
      [this](TObject*) {
        if (TClientSession* session = PluginClientSession(*this)) PlaceTree(*session);
      },
      kPlaceTreeImage, "", kPlaceTreeCaption, kPlaceTreeAction, kPlaceTreeKinds);
}

void TTreePlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  if (!FAction) return;
  if (TClientSession* session = PluginClientSession(*this)) session->RegisterAction(FAction);
}

TDPTree* PlaceTree(TClientSession& session) {
  // The cast is valid because the lambda makes nothing but TDPTree; nil for a missing selection
  // passes through unchanged.
  return static_cast<TDPTree*>(PlaceTreeEntity(
      session, [](TScenarioEntity* container) { return new TDPTree(container); }));
}

TDPTreeCustom* PlaceTreeEntity(TClientSession& session,
                               const std::function<TDPTreeCustom*(TScenarioEntity*)>& make) {
  TScenarioEntity* container = session.Selection()->Selected();
  if (!container) return nullptr;
  // The container owns the tree from its construction, so a failure below must go through
  // FreeEntity or a half-built tree would stay in the container.
  TDPTreeCustom* tree = make(container);
  try {
    tree->SetParentEntity(container);
    tree->SetSession(&session);
    // The session and data source are in place before BuildView, and ShowView comes last, after
    // the tree has its position.
    tree->SetDataSource(session.GetSelectedDataSource());
    tree->BuildView();
    PlaceEntityAt(tree, session.Selection()->Point, -1);
    tree->ShowView();
  } catch (...) {
    FreeEntity(tree);
    throw;
  }
  tree->FocusControl();
  return tree;
}

void TActionTreeMapper::MapActions() {
  auto* session = dynamic_cast<TClientSession*>(Session());
  TScenarioEntity* entity = session ? session->Selection()->Selected() : nullptr;
  // Both kinds must match: design-menu kind 2 with item kind 1 passes, while design-menu kind 2
  // with item kind 3 is turned away by the next test.
  if (!entity || entity->GetDesignMenuKind() != 2) return;
  const int itemKind = entity->GetItemKind();
  if (itemKind != 1 && itemKind != 2) return;
  if (TKRCustomAction* action = session->SessionActions()->FindByName(kPlaceTreeAction)) {
    AddContextAction(action);
  }
}

void RegisterDataTreeClasses() {
  RegisterTreeCustomClasses();
  TClassList& stored = StoredClassList();
  // The class list is asked directly here, so a panel that is already registered is not added
  // again; the other classes rely on the once flag below.
  if (!stored.Contains(&TTreePropPanel::ClassInfo())) {
    stored.RegisterClass(&TTreePropPanel::ClassInfo());
  }
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterScenarioEntityClasses({&TDPTree::ClassInfo()});
    RegisterPluginClasses({&TTreePlugin::ClassInfo()});
    RegisterActionMapperClasses({&TActionTreeMapper::ClassInfo()});
  });
}

}  // namespace kr
