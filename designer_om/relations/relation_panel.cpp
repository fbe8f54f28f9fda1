/*
 * Edits and creates relations between classes through a TRelation object that stands between the
 * controls and the metadata. The property panel makes that object on first need, LoadValues copies
 * it into the fields, the choosers change the fields alone, and ApplyValues copies the fields back
 * and saves. The creation dialog builds a fresh relation in each ApplyValues and keeps the address
 * of the new attribute. Both save inside one object-model update, which is cancelled when the body
 * fails. The address of the attribute or the owner class has to be set before the relation is
 * first needed, otherwise an error is raised.
 */
#include "designer_om/relations/relation_panel.h"

#include "data/facade/om_global.h"
#include "designer_om/relations/sortings.h"
#include "designer_om/variables/dialog_looks.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/relations.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "platform/gui/application.h"
#include "platform/numconv.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/containers.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Type ids looked up in the declaration. When the declaration lacks one, the chooser that needs it
// opens with an empty list.
constexpr std::int32_t kClassRootType = 29;
constexpr std::int32_t kLogicType = 4;
constexpr const char* kRightPicture = "vector_active_right";
constexpr const char* kLeftPicture = "vector_active_left";

void SetDialogLooks(TKRCustomForm* form, const char* caption, const char* imageAddr) {
  // Without a caption the image is left alone too, so a kind such as 5, whose look has neither,
  // keeps the dialog's own caption and icon.
  if (!caption) return;
  if (TKRTextContainer* text = form->GetCaption()) text->SetText(caption);
  if (TKRImageContainer* icon = form->GetIcon()) icon->SetImageAddr(imageAddr);
}

// A designer dialog stands beside the form of the control that calls it and next to that control.
void PlaceNextTo(TKRCustomForm& dialog, TObject* target) {
  plat::TWinControl* parent = plat::Application().MainForm;
  if (auto* control = dynamic_cast<plat::TControl*>(target)) {
    // Climbs to the nearest enclosing panel that acts as a form and takes that form's parent. The
    // search ends at this form even if it has no parent; the main form then remains the choice.
    for (plat::TWinControl* up = control->Parent(); up; up = up->Parent()) {
      auto* panel = dynamic_cast<TKRCustomPanel*>(up);
      if (panel && panel->AsForm()) {
        if (up->Parent()) parent = up->Parent();
        break;
      }
    }
  }
  // A window cannot be its own parent. With no parent found, the dialog keeps the one it has.
  if (parent && parent != &dialog) dialog.SetParent(parent);
  dialog.SetTarget(target);
}

// Gives the dialog the field's button to stand next to, or the field itself when it has none.
TObject* ButtonOf(TKRData* field) {
  if (TKRButton* button = field->GetButton()) return button;
  return field;
}

// The address a field holds when it is of exactly that kind; nil otherwise.
template <class T>
T* FieldAddr(TKRData* field) {
  // The cast would also accept a class derived from T, so the kind is compared as well. The result
  // is not a copy; callers read it at once and do not keep it.
  auto* address = dynamic_cast<T*>(ControlEntityAddr(field));
  if (!TOMAddr::IsValid(address) || address->GetKind() != T::kKind) return nullptr;
  return address;
}

TMetaConstructor* OpenConstructor() {
  TMetaConstructor* constructor = OMGlobal().Constructor();
  if (!constructor) RaiseError("Фасад объектной модели не открыт");
  return constructor;
}

// The update of the object model around one save: the body runs inside it; a failure cancels the
// update and runs `failed` before the error goes on.
template <class Body, class Failed>
void InOneUpdate(Body body, Failed failed) {
  // The commit stands outside the first try block, so an error from EndUpdate runs `failed` but is
  // not followed by CancelUpdate. An error from the body runs `failed` first and then cancels, so
  // `failed` must not count on the metadata being rolled back already.
  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    body();
  } catch (...) {
    failed();
    global.CancelUpdate();
    throw;
  }
  try {
    global.EndUpdate();
  } catch (...) {
    failed();
    throw;
  }
}

}  // namespace

const TRelKindLook* RelKindLook(std::uint8_t kind) {
  // The result points into the constant table, so callers can keep it and must not free it.
  for (const TRelKindLook& look : kRelKindLooks)
    if (look.Kind == kind) return &look;
  return nullptr;
}

std::int32_t ParseMultiplicity(const std::string& text) {
  std::int32_t value = plat::StrToInt(text);
  // Both limits are allowed: "1" and "255" pass, "0" and "256" raise.
  if (value < 1 || value > kMaxMultiplicity) RaiseError(kMultiplicityRange);
  return value;
}

void ShowSortingsDialog(std::unique_ptr<TOMAttrAddr> base, TObject* target) {
  auto dialog = std::make_unique<TKRPropHostDialog>();
  dialog->SetName("TOMSortingsPanel");
  dialog->KeepState = true;
  if (TKRLayout* layout = dialog->ContentLayout()) layout->SetMargin(4);
  // The dialog owns the panel as a component from here on. The unique_ptr covers an error before
  // SetPanel, and release() then leaves the panel to the dialog.
  auto panel = std::make_unique<TOMSortingsPanel>(dialog.get());
  panel->SetAttrAddr(std::move(base));
  dialog->SetPanel(panel.release());
  PlaceNextTo(*dialog, target);
  dialog->ShowModal();
}

// --- TOMRelationPropPanel ------------------------------------------------------------------------

TOMRelationPropPanel::TOMRelationPropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Свойства отношения");
  SetImageAddr("directref::::view");
  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, -1, -1);

  LayoutAddGroupBox("Первый аспект", gbVertical | gbPushFirst);
  FFirstName = LayoutAddEdit("Имя", ckTop);
  // No click handler is passed, because the first class comes from the relation and is not chosen
  // in this panel.
  FFirstClass = LayoutAddDataField(std::string(), "Класс", ckTop, nullptr);
  FFirstClass->SetOptions(FFirstClass->Options() | poReadOnly);
  FFirstSortings = LayoutAddButton(bskDialog, "Сортировки", "list2", ckLeft, std::string(),
                                   [this](TObject*) { ShowSortings(false); });
  FFirstCondition =
      LayoutAddDataField("view", "Условие", ckTop, [this](TObject*) { ChooseCondition(); });
  FFirstCondition->SetOptions(FFirstCondition->Options() | poReadOnly);
  LayoutPop();

  LayoutPush();
  LayoutBeginNested(loVertical, -1, -1);
  FDirection = LayoutAddLabel(std::string(), kRightPicture, 0);
  FKind = LayoutAddComboBox("Тип", ckTop, nullptr);
  // Each item carries its kind as data, so selection goes by kind and not by position. The two
  // differ: kind 4 is the last item.
  for (const TRelKindLook& look : kRelKindLooks) FKind->AddItem(look.Text, std::string(), look.Kind);
  FMultiplicity = LayoutAddEdit("Кратность", ckTop);
  FMultiplicity->SetTextSilently("1");
  LayoutPop();

  LayoutAddGroupBox("Второй аспект", gbVertical | gbPushFirst);
  FSecondName = LayoutAddEdit("Имя", ckTop);
  FSecondClass =
      LayoutAddDataField("view", "Класс", ckTop, [this](TObject*) { ChooseSecondClass(); });
  FSecondClass->SetOptions(FSecondClass->Options() | poReadOnly);
  FSecondSortings = LayoutAddButton(bskDialog, "Сортировки", "list2", ckLeft, std::string(),
                                    [this](TObject*) { ShowSortings(true); });
  FSecondCondition =
      LayoutAddDataField("view", "Условие", ckTop, [this](TObject*) { ChooseCondition(); });
  FSecondCondition->SetOptions(FSecondCondition->Options() | poReadOnly);
  LayoutPop();
}

// Defined here because the header merely declares TRelation, and destroying the unique_ptr to it
// needs the complete type.
TOMRelationPropPanel::~TOMRelationPropPanel() = default;

void TOMRelationPropPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
  // The next Relation() builds the object for the new address; edits held in the old one are lost.
  // The fields change at the next LoadValues.
  FRelation.reset();
}

void TOMRelationPropPanel::SetOwnerType(std::unique_ptr<TOMTypeAddr> address) {
  FOwnerType = std::move(address);
  // The owner class matters just for a new relation, so a relation loaded by a valid attribute
  // address is kept.
  if (!TOMAddr::IsValid(FAttrAddr.get())) FRelation.reset();
}

TRelation* TOMRelationPropPanel::Relation() {
  if (FRelation) return FRelation.get();
  TMetaConstructor* constructor = OpenConstructor();
  if (TOMAddr::IsValid(FAttrAddr.get())) {
    // The relation of the attribute as the class that shows it declares it.
    std::int32_t idt = FAttrAddr->IDT;
    // An inherited attribute is addressed through the class that declares it. If class 40 shows an
    // attribute declared in class 12, the id becomes 12; if the facade finds no attribute, the id
    // in the address is used as it stands.
    if (TOMAttr* attr = OMGlobal().AttrByAddr(*FAttrAddr)) idt = attr->Owner.ID;
    FRelation = std::make_unique<TRelation>(constructor, true,
                                            std::make_unique<TAttrAddr>(idt, FAttrAddr->IDA));
  } else {
    if (!TOMAddr::IsValid(FOwnerType.get())) RaiseError("Не задан класс отношения");
    auto relation = std::make_unique<TRelation>(constructor, false, nullptr);
    std::int32_t idt = FOwnerType->IDT;
    if (TOMType* type = OMGlobal().TypeByAddr(*FOwnerType)) idt = type->ID;
    relation->SetOwnClass(TTypeAddr::CreateForIDT(idt));
    // Stored after the owner class is set, so an error above leaves FRelation empty and the next
    // call starts afresh.
    FRelation = std::move(relation);
  }
  return FRelation.get();
}

void TOMRelationPropPanel::ShowClass(TKRData* field, const TTypeAddr* address) {
  // A missing address or an unknown class gives nil, and the field is then shown without an
  // entity.
  TOMType* type = address ? OMGlobal().TypeByIDT(TTypeAddr::GetIDT(address)) : nullptr;
  ShowInField(field, type);
}

TKRData* TOMRelationPropPanel::DirectionConditionField() {
  // Loading, choosing and applying the condition go through this choice, so the condition is read
  // back from the same field it was shown in.
  return Relation()->Direction != 0 ? FSecondCondition : FFirstCondition;
}

void TOMRelationPropPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  TRelation* relation = Relation();
  const bool existing = !relation->IsNew;
  FFirstName->SetTextSilently(relation->NameOwn);
  FSecondName->SetTextSilently(relation->NameOther);
  ShowClass(FFirstClass, relation->OwnClass.get());
  ShowClass(FSecondClass, relation->OtherClass.get());

  // A kind the list does not offer selects nothing, and Apply keeps it.
  const int kind = existing ? static_cast<int>(relation->Kind) : static_cast<int>(rkSingle);
  // With the index at -1, Selected() is empty in ApplyValues, which then skips the assignment of
  // the kind.
  if (!FKind->SelectByData(kind)) FKind->SetItemIndex(-1);
  FMultiplicity->SetTextSilently(std::to_string(relation->Multiplicity));

  // A new relation has no attributes yet, so both "Сортировки" buttons and both condition rows
  // stay hidden.
  TAttr* attr = existing ? relation->GetAttr() : nullptr;
  TAttr* opposite = existing ? relation->GetOppositeAttr() : nullptr;
  FFirstSortings->SetVisible(attr && TMetaConstructor::IsSortingBase(attr));
  FSecondSortings->SetVisible(opposite && TMetaConstructor::IsSortingBase(opposite));

  // One list end is enough to offer a condition, and at most one row shows. With a list, direction
  // 0 shows the first row and any other direction the second; without a list neither is shown.
  const bool lists = (attr && attr->IsList()) || (opposite && opposite->IsList());
  const bool first = lists && relation->Direction == 0;
  SetRowVisible(FFirstCondition, first);
  SetRowVisible(FSecondCondition, lists && !first);

  // Both fields are emptied first, so a condition from an earlier load does not linger on the
  // other side.
  ShowInField(FFirstCondition, nullptr);
  ShowInField(FSecondCondition, nullptr);
  // Zero means no condition. The id counts within the condition class, so the class is resolved
  // first; if either lookup fails, the field stays empty.
  if (relation->ConditionAttr != 0) {
    TOMType* type = OMGlobal().TypeByIDT(TTypeAddr::GetIDT(relation->ConditionClass()));
    TOMAttr* condition = type ? type->AttrByIDA(relation->ConditionAttr) : nullptr;
    ShowInField(DirectionConditionField(), condition);
  }

  FDirection->Image().SetImageAddr(relation->Direction != 0 ? kLeftPicture : kRightPicture);
}

void TOMRelationPropPanel::ApplyValues() {
  TKRPropPanelCustom::ApplyValues();
  TRelation* relation = Relation();
  InOneUpdate(
      [&] {
        relation->NameOwn = FFirstName->Text().Text();
        relation->NameOther = FSecondName->Text().Text();
        // Without a valid class in the field, the relation keeps the second class it has.
        if (TOMTypeAddr* second = FieldAddr<TOMTypeAddr>(FSecondClass)) {
          std::int32_t idt = second->IDT;
          if (TOMType* type = OMGlobal().TypeByAddr(*second)) idt = type->ID;
          relation->SetOtherClass(TTypeAddr::CreateForIDT(idt));
        }
        if (FKind->Selected())
          relation->Kind = static_cast<std::uint8_t>(FKind->GetSelectedData());
        // This can raise after names, class and kind have already been copied into the relation.
        // The failure handler drops the whole object, so the half-made edits do not reach a later
        // save.
        relation->Multiplicity = ParseMultiplicity(FMultiplicity->Text().Text());
        // Written just when the field holds a valid attribute address; otherwise the relation
        // keeps the condition it had.
        if (TOMAttrAddr* condition = FieldAddr<TOMAttrAddr>(DirectionConditionField()))
          relation->ConditionAttr = condition->IDA;
        relation->Save();
      },
      [&] {
        // The next load reads the relation from the metadata again.
        FRelation.reset();
        Invalidate();
      });
  // A new relation is now the relation of its own end: a later Apply updates it instead of
  // making another one.
  if (!TOMAddr::IsValid(FAttrAddr.get()) && FRelation && FRelation->AttrAddr)
    FAttrAddr = std::make_unique<TOMAttrAddr>(FRelation->AttrAddr->IDT, FRelation->AttrAddr->IDA, 0);
}

void TOMRelationPropPanel::ChooseSecondClass() {
  TOMGlobal& global = OMGlobal();
  TDeclaration* decl = global.Declaration();
  TType* root = decl && decl->Types->HasIDT(kClassRootType) ? decl->TypeByIDT(kClassRootType)
                                                             : nullptr;
  std::vector<TObject*> classes;
  TOMType* type = nullptr;
  // NextType moves the pointer on from nil and ends the loop when no type is left. Types without a
  // declaration behind them are passed over.
  while (global.NextType(type))
    if (root && type->Type && type->Type->ISA(root)) classes.push_back(type);
  auto dialog = std::make_unique<TOMSelectDialog>();
  dialog->SetEntities(classes);
  PlaceNextTo(*dialog, ButtonOf(FSecondClass));
  // Cancelling leaves the field as it was. A choice changes the field alone and reaches the
  // relation in ApplyValues.
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMTypeAddr*>(dialog->GetSelectedAddr());
  if (!TOMAddr::IsValid(chosen)) return;
  if (TOMType* picked = global.TypeByAddr(*chosen)) ShowInField(FSecondClass, picked);
}

void TOMRelationPropPanel::ChooseCondition() {
  TRelation* relation = Relation();
  TOMGlobal& global = OMGlobal();
  TOMType* owner = global.TypeByIDT(TTypeAddr::GetIDT(relation->ConditionClass()));
  TDeclaration* decl = global.Declaration();
  TType* logic = decl && decl->Types->HasIDT(kLogicType) ? decl->TypeByIDT(kLogicType) : nullptr;
  std::vector<TObject*> attrs;
  TOMAttr* attr = nullptr;
  while (owner && owner->NextAttr(attr)) {
    TAttr* decl_attr = attr->Attr;
    // A condition has to be a single value of the logic type or of a type derived from it, so
    // lists and other types are not offered. When the condition class is unknown, the loop does
    // not run and the dialog opens empty.
    if (decl_attr && logic && decl_attr->Physic == PhysSingle && decl_attr->AType &&
        decl_attr->AType->ISA(logic))
      attrs.push_back(attr);
  }
  TKRData* field = DirectionConditionField();
  auto dialog = std::make_unique<TOMSelectDialog>();
  if (TKRTextContainer* caption = dialog->GetCaption()) caption->SetText(kConditionChoiceCaption);
  dialog->SetEntities(attrs);
  PlaceNextTo(*dialog, ButtonOf(field));
  if (dialog->ShowModal() != mrOk) return;
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (!TOMAddr::IsValid(chosen)) return;
  if (TOMAttr* picked = global.AttrByAddr(*chosen)) ShowInField(field, picked);
}

void TOMRelationPropPanel::ShowSortings(bool opposite) {
  TRelation* relation = Relation();
  TAttr* own = relation->GetAttr();
  TAttr* attr = opposite ? relation->GetOppositeAttr() : own;
  // The relation's own attribute is needed even for the opposite side, because its value type
  // names the class where the opposite lies. For a relation from A to B, the first button uses the
  // id of A and the second the id of B.
  if (!attr || !own) return;
  // The relation's attribute lies in the edited class, its opposite in the value class.
  std::int32_t idt = opposite ? TDeclEntity::GetID(own->AType) : relation->AttrAddr->IDT;
  ShowSortingsDialog(std::make_unique<TOMAttrAddr>(idt, attr->IDA, 0),
                     opposite ? FSecondSortings : FFirstSortings);
}

// --- TOMRelationCreateDialog ---------------------------------------------------------------------

TOMRelationCreateDialog::TOMRelationCreateDialog(plat::TComponent* owner) : TKRPropDialog(owner) {
  KeepState = true;
  TLayoutSaver saver;
  LayoutBegin(PropClientPanel(), loVertical, -1, -1);
  FTarget = LayoutAddComboBox("Целевой класс", ckTop, nullptr);
  FTarget->List()->SetSorted(true);
  FMultiplicity = LayoutAddEdit("Кратность", ckTop);
  FMultiplicity->SetTextSilently("1");
  FQuestion = LayoutAddLabel("Создать внутреннее отношение ?", "res>help", 0);
  // A copy is changed and set back, which keeps the label's other limits.
  plat::TSizeConstraints constraints = FQuestion->Constraints();
  constraints.MinHeight = 64;
  FQuestion->SetConstraints(constraints);
  SetFirstFocused(FTarget);
  // Fixes the width at 300; LoadValues works out the height once the kind is known.
  SetBounds(Left(), Top(), 300, Height());
}

TOMRelationCreateDialog::~TOMRelationCreateDialog() {
  // The stored bounds are written while the dialog's own parts still stand.
  BeforeDestruction();
}

void TOMRelationCreateDialog::SetOwnerType(std::unique_ptr<TOMTypeAddr> address) {
  FOwnerType = std::move(address);
}

void TOMRelationCreateDialog::LoadValues() {
  TKRPropDialog::LoadValues();
  // Emptied first, so that a repeated load does not list the classes twice.
  FTarget->Clear();
  TOMType* type = nullptr;
  while (OMGlobal().NextType(type)) {
    if (!type->Type || !type->Type->IsUserClass()) continue;
    // For an embedding, a class without an interface attribute is not offered as a target.
    if (Kind == rkEmbedding && !type->HasInterfaceAttr()) continue;
    FTarget->AddItem(EntityCaption(type), std::string(), type->ID);
  }
  if (const TRelKindLook* look = RelKindLook(Kind)) SetDialogLooks(this, look->Caption, look->ImageAddr);
  // Kinds without a multiplicity of their own, kinds that ask nothing, the internal relation that
  // has no target.
  const bool fixedMultiplicity = Kind == rkSingle || Kind == rkAccordance || Kind == rkChain ||
                                 Kind == rkTransfer || Kind == rkInternal;
  // Traced by kind: rkSingle shows the target alone; rkInternal shows the question alone;
  // rkEmbedding shows target and multiplicity without the question; a kind named in neither list
  // shows all three.
  const bool noQuestion = fixedMultiplicity ? Kind != rkInternal
                                            : Kind == rkEmbedding || Kind == rkEnumeration;
  SetRowVisible(FMultiplicity, !fixedMultiplicity);
  SetRowVisible(FTarget, Kind != rkInternal);
  FQuestion->SetVisible(!noQuestion);
  if (TKRImagePanel* caption = GetCaptionLabel(FTarget))
    caption->Text().SetText(Kind == rkEmbedding ? "Класс, который вкладываем" : "Целевой класс");
  // The dialog's height fits what is shown.
  if (TKRFormClientPanel* client = ClientPanel()) {
    // The part of the height outside the client area stays constant. With height 200 and client
    // 150 the frame is 50, so a preferred client height of 120 gives 170. This has to follow the
    // visibility changes above, as the preferred size depends on them.
    const std::int32_t frame = Height() - client->Height();
    SetBounds(Left(), Top(), Width(), frame + client->GetPreferredSize().cy);
  }
}

void TOMRelationCreateDialog::ApplyValues() {
  TKRPropDialog::ApplyValues();
  if (!TOMAddr::IsValid(FOwnerType.get())) RaiseError("Не задан класс отношения");
  TMetaConstructor* constructor = OpenConstructor();
  // Made anew for each Apply and dropped at the end, so a failure leaves nothing to reset and the
  // failure handler below is empty.
  auto relation = std::make_unique<TRelation>(constructor, false, nullptr);
  std::unique_ptr<TOMAttrAddr> created;
  InOneUpdate(
      [&] {
        std::int32_t owner = FOwnerType->IDT;
        if (TOMType* type = OMGlobal().TypeByAddr(*FOwnerType)) owner = type->ID;
        relation->SetOwnClass(TTypeAddr::CreateForIDT(owner));
        // An internal relation has the owner class at both ends; its target row is hidden and the
        // combo is not read.
        if (Kind == rkInternal) {
          relation->SetOtherClass(TTypeAddr::CreateForIDT(owner));
        } else if (FTarget->Selected()) {
          // With nothing selected, the other class is left unset and Save receives the relation
          // that way.
          relation->SetOtherClass(
              TTypeAddr::CreateForIDT(static_cast<std::int32_t>(FTarget->GetSelectedData())));
        }
        relation->Kind = Kind;
        // Read even when the row is hidden. The "1" from the constructor then serves as the
        // multiplicity, unless the text was changed.
        relation->Multiplicity = ParseMultiplicity(FMultiplicity->Text().Text());
        relation->Save();
        if (relation->AttrAddr)
          created = std::make_unique<TOMAttrAddr>(owner, relation->AttrAddr->IDA, 0);
      },
      [] {});
  // Handed over after the update has ended, so CreatedAttr() does not name an attribute of a
  // cancelled update.
  FCreatedAttr = std::move(created);
}

}  // namespace kr
