/*
 * Builds the views of two browser pages, the role dialog that one of them opens, and the
 * registration that makes the pages reachable by address. Start page tiles hand their link back to
 * the provider, which navigates later from the message loop. The roles page mirrors the open
 * metadata in a tree when it is built, and its button opens a dialog that saves a role by itself.
 * The view keeps only the dialog's handle, so either may be freed first.
 */
#include "runtime/browser/browser_pages.h"

#include <mutex>
#include <set>

#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_role.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {

// --- Start page ---------------------------------------------------------------------------------

namespace {

struct TTileSpec {
  const char* Image;
  const char* Caption;
  const char* Link;
};

// The order here is the order on the page and in Tiles(). A link is a full address: "data:1" has
// the scheme "data" and the rest "1", while "omaccess:" has an empty rest. No provider is looked
// up while the tiles are built, only once a link is opened.
constexpr TTileSpec kStartTiles[] = {
    {"ds", "Данные", "data:1"},
    {"colors", "Схемы объектной модели", "omscheme:"},
    {"classes", "Классы", "start:"},
    {"accessuser:::::password", "Права доступа", "omaccess:"},
};

constexpr int kTileSize = 80;

}  // namespace

// The provider is borrowed. It owns the view the tile sits in, so it must outlive the tile.
TBrowserTile::TBrowserTile(TBrowserCustom* provider, const std::string& link,
                           plat::TComponent* owner)
    : TKRButton(owner), FProvider(provider), FLink(link) {}

void TBrowserTile::DoClick(const TKRClickRec& click) {
  if (!GetEnabled()) return;
  if (click.Button == plat::TMouseButton::mbRight) {
    // With Shift, Ctrl or Alt held a right click does nothing at all.
    if ((click.Shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt)) == 0) {
      FProvider->ShowLinkMenu(FLink, click.Screen);
    }
    return;
  }
  // OpenLink only posts the navigation, so this handler returns before the page holding the tile
  // is replaced.
  if (click.Button == plat::TMouseButton::mbLeft) FProvider->OpenLink(FLink, kBrowseHere);
}

// The rest is ignored, so "start:" and "start:abc" give the same page.
TKRCustomPanel* TBrowserStartPage::CreateView(const std::string&, TKRCustomPanel* host) {
  auto* view = new TKRPanel(this);
  view->SetParent(host);
  view->SetColor(plat::clWhite);
  view->SetFrame(fsSunken);
  view->SetFrameWidth(1);
  // The pointers are borrowed from the view, so those of an earlier view must not stay in the
  // list.
  FTiles.clear();
  TLayoutSaver saver;
  LayoutBegin(view, loFlow, 10, 10);
  for (const TTileSpec& spec : kStartTiles) {
    // Each tile gets a nested vertical layout with its caption below the button. The LayoutPop at
    // the end of the loop body must match this push, or the next tile would be nested inside this
    // one.
    LayoutPush();
    LayoutBeginNested(loVertical, 0, 4);
    // The cast relies on the factory below making a TBrowserTile. Capturing spec by reference is
    // sound because it refers to the static table.
    auto* tile = static_cast<TBrowserTile*>(LayoutAddControl(
        [this, &spec](plat::TComponent* owner) -> TKRCustomPanel* {
          return new TBrowserTile(this, spec.Link, owner);
        }));
    tile->SetColor(plat::clWhite);
    tile->Image().SetImageAddr(spec.Image);
    tile->SetHint(spec.Link);
    tile->SetShowHint(true);
    tile->SetBounds(tile->Left(), tile->Top(), kTileSize, kTileSize);
    // The hint repeats the bounds, and the spHint policies make it decide the size in both
    // directions, so every tile stays square whatever its image.
    tile->SetLayoutHint({kTileSize, kTileSize});
    tile->SetHorzPolicy(spHint);
    tile->SetVertPolicy(spHint);
    TKRImagePanel* label = LayoutAddLabel(spec.Caption, "", 0);
    label->SetHorzPolicy(spMinimum);
    label->SetVertPolicy(spMinimum);
    FTiles.push_back(tile);
    LayoutPop();
  }
  return view;
}

std::unique_ptr<TKRImage> TBrowserStartPage::GetImage() { return ImageFromAddr("types\\bookmark"); }

// --- The role dialog ----------------------------------------------------------------------------

TOMRolePropPanel::TOMRolePropPanel(plat::TComponent* owner) : TKRPropDialog(owner) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Создание роли доступа");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("accessuser:::::password");
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckLeft);
  // Comes after the field is added, since the height depends on the content.
  FitToPreferredHeight();
  SetFirstFocused(FName);
}

void TOMRolePropPanel::ApplyValues() {
  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    // Built inside the try so that a failing constructor also cancels the update; the block's end
    // destroys it before EndUpdate.
    TVRole role(global.Constructor(), false, nullptr);
    role.Props->Name = FName->Text().Text();
    role.Save();
  } catch (...) {
    global.CancelUpdate();
    throw;
  }
  // Stands outside the try, so an error raised by EndUpdate itself is not followed by
  // CancelUpdate.
  global.EndUpdate();
}

// --- Roles page ---------------------------------------------------------------------------------

namespace {

// The dialogs opened by "Добавить роль", found again through their handles.
plat::THandleTable& DialogHandles() { return plat::GlobalHandleTable(); }

}  // namespace

TBrowserRolesView::TBrowserRolesView(plat::TComponent* owner) : TBrowserPage(owner) {
  FAddRole = TKRAction::Create(this, [this](TObject*) { AddRole(); }, "accessuser:::::add",
                               "Добавить роль", "Добавить роль", "");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 2);
  TKRToolBar* bar = LayoutAddToolBar(false, tbkMedium, 2);
  bar->AddActionButton(FAddRole);
  FTree = LayoutAddTree(true, "", ckLeft);
  // Needs FTree, so it comes last.
  UpdateRoles();
}

// Works in two passes keyed by IDR. With items 1 and 2 and live roles 2 and 3, the first pass
// keeps 2 and adds 3, and the second deletes 1. When the metadata is not open, no key is collected
// and the tree ends up empty.
void TBrowserRolesView::UpdateRoles() {
  TDeclaration* declaration = OMGlobal().IsOpen() ? OMGlobal().Declaration() : nullptr;
  TKRTreeItemList* items = FTree->Items();
  std::set<std::intptr_t> present;
  FTree->BeginUpdate();
  try {
    if (declaration && declaration->Roles) {
      TDeclRoles& roles = *declaration->Roles;
      // Roles are numbered from 1 to Count() inclusive, unlike the tree items below, which start
      // at 0.
      for (int n = 1; n <= roles.Count(); ++n) {
        TRoleEntity* role = roles.RoleAt(n);
        // A deleted role is left out of the present keys, so the second pass removes its item.
        if (!role || role->Deleted) continue;
        const std::intptr_t key = role->IDR;
        present.insert(key);
        auto* item = static_cast<TKRTreeItem*>(items->FindByData(key));
        if (!item) {
          item = new TKRTreeItem(FTree, "accessuser:::::password", role->Name);
          item->Data = key;
        } else if (item->Text() != role->Name) {
          // A renamed role keeps its item, because the match is by key and not by text.
          item->GetTextContainer()->SetText(role->Name);
        }
      }
    }
    // Runs backwards so that a deletion does not shift the items still to be visited.
    for (int i = items->Count() - 1; i >= 0; --i) {
      if (!present.count(items->GetItem(i)->Data)) items->Delete(i);
    }
  } catch (...) {
    FTree->EndUpdate();
    throw;
  }
  FTree->EndUpdate();
}

TOMRolePropPanel* TBrowserRolesView::Dialog() const {
  return DialogHandles().Lookup<TOMRolePropPanel>(FDialog);
}

void TBrowserRolesView::AddRole() {
  // Has no owner, so closing the roles page does not free the dialog.
  auto* dialog = new TOMRolePropPanel(nullptr);
  if (TKRCustomPanel* form = FindParentFormPanel(this)) {
    // The dialog becomes a sibling of the enclosing form panel, not its child; the main form is
    // the fallback when there is no such panel.
    if (plat::TWinControl* parent = form->Parent()) dialog->SetParent(parent);
    dialog->SetTarget(form);
  } else if (plat::TWinControl* main = plat::Application().MainForm) {
    dialog->SetParent(main);
  }
  // Replaces the handle of an earlier dialog, which stays open but is no longer found by Dialog().
  FDialog = dialog->Handle();
  dialog->SetVisible(true);
  dialog->BringToFront();
}

TKRCustomPanel* TBrowserOMRoles::CreateView(const std::string& rest, TKRCustomPanel* host) {
  // Raised before the view exists, so nothing is left to free; "omaccess:5" therefore ends on the
  // error page.
  if (!rest.empty()) RaiseError("Неверный URL");
  auto* view = new TBrowserRolesView(this);
  view->SetParent(host);
  return view;
}

std::unique_ptr<TKRImage> TBrowserOMRoles::GetImage() { return ImageFromAddr("accessuser"); }

// --- Registration -------------------------------------------------------------------------------

void RegisterBrowserClasses() {
  static std::once_flag once;
  // Repeated calls register nothing twice. If a registration raises, call_once leaves the flag
  // unset and the next call tries again.
  std::call_once(once, [] {
    RegisterPluginClasses({&TBrowserPlugin::ClassInfo()});
    RegisterBrowserProvider<TBrowserOMRoles>();
    RegisterBrowserProvider<TBrowserStartPage>();
  });
}

}  // namespace kr
