// The data-part and scenario property adapters over a designed form: the designer's start
// registering them, which entities each adapter takes, the editability and selection rules of
// attribute parts and of other parts, zero hiding over an edit field, a grid text column and a
// text field a module above lists, the hint and the refresh flag, the visibility switch written
// only for the property's data source, the switch property's own operations, and its list editor
// with the receiver dialog driven by synthetic input.
#include "designer/properties/dp_adapters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/com_props.h"
#include "components/data/data_field.h"
#include "components/data/data_part_panels.h"
#include "components/data/dp_prop.h"
#include "components/fields/edit_field.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components/trees/data_tree.h"
#include "datasources/client/cl_data_source.h"
#include "designer/designer_module.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/properties/typed_props.h"
#include "platform/engine_services.h"
#include "platform/gui/keys.h"
#include "platform/published.h"
#include "prop_host_fixture.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/controls/button.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

using comprops::TComPropCustom;
using comprops::TPropList;
using test::TTestDataPart;
using test::TWriteCounter;

// A text field of a module above the designer: its flag is a row of its field table.
class TTableTextField : public TEditableDataFieldCustom, public plat::TFieldOwner {
 public:
  // The zero-hiding test lists this class by its ClassInfo, so it needs a class identity of its
  // own. The field table below ties the name "HideZeroValue" to the plain member Hide, and that
  // name is the way to the flag for code that knows nothing of this class.
  KR_CLASS(TTableTextField, TEditableDataFieldCustom)
  KR_FIELDS(TTableTextField, plat::TFieldOwner,
            plat::BooleanField<&TTableTextField::Hide>("HideZeroValue"))
  using TEditableDataFieldCustom::TEditableDataFieldCustom;
  bool AcceptsValueType(const TDPValueType&) const override { return true; }
  bool CanPlaceIn(TCustomScenarioEntity*) const override { return true; }
  // Set and read directly by the test, which shows that an edit made through the property really
  // lands in the member.
  bool Hide = false;
};

// A list entity without any switch.
class TSwitchlessEntity : public TDPListEntity {
 public:
  // No switch is added here, so the entity's property list stays empty. The visibility test relies
  // on a count of 0.
  KR_CLASS(TSwitchlessEntity, TDPListEntity)
  using TDPListEntity::TDPListEntity;
};

// Entities are released through FreeEntity. With the default deleter, unique_ptr would call delete
// on them instead.
struct TEntityFree {
  void operator()(TCustomScenarioEntity* entity) const { FreeEntity(entity); }
};
template <class T>
using TEntityPtr = std::unique_ptr<T, TEntityFree>;

// The UIDs of a property list.
std::set<std::string> UidsOf(const TPropList& list) {
  // A set drops order and repeats, so comparisons made with it cannot see either. The identities
  // test checks the order on the adapter itself.
  std::set<std::string> uids;
  for (int i = 0; i < list.Count(); ++i) uids.insert(list.GetPropAt(i)->Uid());
  return uids;
}

// Null both when the list has no such UID and when the property found is not a boolean, so callers
// assert the result before they dereference it.
TCPropBoolean* Flag(const TPropList& list, const char* uid) {
  return dynamic_cast<TCPropBoolean*>(list.FindProp(uid));
}

// The value an editor writes: stored, then the property's change makes the adapter write it.
void Edit(TCPropBoolean& prop, bool value) {
  prop.WriteValue(value);
  // In a selection this step carries the value to the other entities as well; WriteValue alone
  // leaves them as they were.
  prop.NotifyEdited();
}

class DPAdaptersTest : public test::PropHostTest {
 protected:
  void SetUp() override {
    test::PropHostTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function only. Without this check the
    // set-up would go on with a half-built host.
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    // The adapters go into the fixture's own manager, so the exact counts checked below (eight
    // properties, six adapter classes) do not depend on the program's global one.
    RegisterDPPropAdapters(Man);
    Designed = OpenDesignedForm();
    // When an assertion fails in SetUp, gtest skips the test body, so the tests use the form and
    // the grid without checking them again.
    ASSERT_NE(Designed.Form, nullptr);
    ASSERT_NE(Designed.Grid, nullptr);
  }
  void TearDown() override {
    // Dropped before the base takes the host down. Left to the destructor, the lists would outlive
    // TearDown and with it the entities they were made for.
    Lists.clear();
    test::PropHostTest::TearDown();
  }

  // The properties of the object, read.
  TPropList& PropsOf(TObject* object) {
    // The list is kept in the fixture, so the reference and the property pointers taken from it
    // outlive this call. The vector holds pointers, so its growth moves those and not the lists,
    // and references from earlier calls stay valid.
    Lists.push_back(Man.GetEntityProps(object));
    TPropList& list = *Lists.back();
    // Values are those of the entity at this moment. A test must set the entity up before calling
    // PropsOf, or call ReadValue again after a later change.
    for (int i = 0; i < list.Count(); ++i) list.GetPropAt(i)->ReadValue();
    return list;
  }
  // An edit field on the form over the part (none allowed), on the form's data source.
  TDEditField* AddField(std::unique_ptr<TCustomDataPart> part) {
    auto* field = AddEntity<TDEditField>(Designed.Form, Designed.Form, {300, 10, 400, 30});
    // A null part goes through unchanged and gives the field without a part that the acceptance
    // test needs.
    field->SetDataPart(std::move(part));
    return field;
  }
  std::unique_ptr<TDPAttr> NamePart() {
    // Each call creates a new part, so every owner gets its own. The checks that two receivers
    // differ would mean nothing with a shared one.
    return TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Model.ClientName, 0));
  }
  // A column of the class in the form's grid, over the client's name.
  template <class T>
  T* AddColumn() {
    auto* column = new T(Designed.Grid);
    column->SetParentEntity(Designed.Grid);
    column->SetDataSource(Designed.Grid->DataSource());
    column->SetDataPart(NamePart());
    column->BuildView();
    column->ShowView();
    Run();
    return column;
  }
  TClDataSource* FormSource() const {
    // Null if the form's source is of another class.
    return dynamic_cast<TClDataSource*>(Designed.Form->DataSource());
  }

  // Declared before Lists, so the manager is destroyed after any lists still held.
  comprops::TPropMan Man;
  TDesignedForm Designed;
  std::vector<std::unique_ptr<TPropList>> Lists;
};

// --- Acceptance ----------------------------------------------------------------------------------

TEST_F(DPAdaptersTest, EachAdapterTakesItsEntities) {
  // "editable" belongs to parts other than attribute parts and "attrEditable" to attribute parts.
  // No row below expects both, which matters because the two carry the same caption.
  const std::string editable = kDPEditablePropUid, autoApply = kDPAttrAutoApplyPropUid,
                    attrEditable = kDPAttrEditablePropUid,
                    selectable = kDPAttrSelectablePropUid, hideZero = kHideZeroPropUid,
                    hint = kUserHintPropUid, refresh = kForceUpdatePropUid,
                    visible = kEntityVisiblePropUid;
  TObject plain;
  struct Case {
    const char* label;
    TObject* entity;
    std::set<std::string> uids;
  };
  // The expected sets build up by kind: the tree, a scenario entity only, has the hint; the
  // button, a list entity, adds visibility; the field without a part adds refresh and zero hiding;
  // a part adds its editability flags. The initialisers also create the extra fields and columns,
  // so all of them are on the form before the first row is checked.
  const Case cases[] = {
      {"edit field over an attribute", Designed.NameField,
       {autoApply, attrEditable, selectable, hideZero, hint, refresh, visible}},
      {"edit field over another part", AddField(std::make_unique<TTestDataPart>()),
       {editable, hideZero, hint, refresh, visible}},
      {"edit field without part", AddField(nullptr), {hideZero, hint, refresh, visible}},
      {"grid text column", AddColumn<TDGridEdit>(),
       {autoApply, attrEditable, selectable, hideZero, hint, refresh, visible}},
      {"grid check column: no zeros to hide", AddColumn<TDGridCheck>(),
       {autoApply, attrEditable, selectable, hint, refresh, visible}},
      {"script button: a list entity but no field", Designed.Button, {hint, visible}},
      {"decoration label", AddEntity<TDecorLabel>(Designed.Form, Designed.Form, {0, 0, 40, 20}),
       {hint, visible}},
      {"tree: a scenario entity only", Designed.Tree, {hint}},
      {"a plain object", &plain, {}},
  };
  // The sets are compared whole, so a property too many fails a row just as a missing one does.
  for (const Case& c : cases) {
    EXPECT_EQ(UidsOf(PropsOf(c.entity)), c.uids) << c.label;
  }
}

TEST_F(DPAdaptersTest, PropertiesKeepTheirIdentities) {
  struct Case {
    const char* uid;
    const char* caption;
    const char* icon;
    // Class infos are compared by address, so a property of a derived class would not pass for its
    // base.
    TClass propClass;
  };
  const Case cases[] = {
      {kDPEditablePropUid, "Редактируемость", "", &TCPropBoolean::ClassInfo()},
      {kDPAttrAutoApplyPropUid, "Автоприменение", "", &TCPropBoolean::ClassInfo()},
      {kDPAttrEditablePropUid, "Редактируемость", "", &TCPropBoolean::ClassInfo()},
      {kDPAttrSelectablePropUid, "Разрешить выбор", "", &TCPropBoolean::ClassInfo()},
      {kHideZeroPropUid, "Скрыть нули", "hide_zero", &TCPropBoolean::ClassInfo()},
      {kUserHintPropUid, "Подсказка", "", &TCPropString::ClassInfo()},
      {kForceUpdatePropUid, "Обновить после редакции", "", &TCPropBoolean::ClassInfo()},
      {kEntityVisiblePropUid, "Видимость", "xeyes", &TCPropDSProp::ClassInfo()},
  };
  std::unique_ptr<TPropList> all = Man.GetAllProps();
  // Together with the lookup of the eight rows below, the count shows that no property exists
  // beyond those in the table.
  EXPECT_EQ(all->Count(), 8);
  for (const Case& c : cases) {
    TComPropCustom* prop = all->FindProp(c.uid);
    ASSERT_NE(prop, nullptr) << c.uid;
    EXPECT_EQ(&prop->ClassType(), c.propClass) << c.uid;
    EXPECT_TEXT_EQ(prop->GetCaption(), c.caption) << c.uid;
    EXPECT_TEXT_EQ(prop->Category(), "Общие") << c.uid;
    // A flag without an icon of its own keeps its class's tool picture.
    if (*c.icon) {
      EXPECT_EQ(prop->Icon(), c.icon) << c.uid;
    }
  }
  // The attribute part's three come in this order.
  TDPAttrPropAdapter attr;
  // Asked of the adapter directly, since order is lost in UidsOf.
  ASSERT_EQ(attr.GetPropCount(), 3);
  EXPECT_EQ(attr.GetProp(0)->Uid(), kDPAttrAutoApplyPropUid);
  EXPECT_EQ(attr.GetProp(1)->Uid(), kDPAttrEditablePropUid);
  EXPECT_EQ(attr.GetProp(2)->Uid(), kDPAttrSelectablePropUid);
  // Registering again leaves the manager as it was.
  RegisterDPPropAdapters(Man);
  // One entry for each adapter class, the same six that the module test below names. A second
  // registration must not add a duplicate, which would offer each property twice.
  EXPECT_EQ(Man.Classes().Count(), 6);
}

TEST(DPAdaptersModule, DesignerStartRegistersTheAdaptersWithTheProgramsManager) {
  // Taken before MakeGlobalPropMan, since afterwards a manager exists either way. It records
  // whether this test is the one that must free it.
  const bool made = comprops::GlobalPropMan() == nullptr;
  comprops::MakeGlobalPropMan();
  // Start is a callable held by the module's record, so it is checked for being set before it is
  // called.
  ASSERT_TRUE(DesignerModule().Start);
  DesignerModule().Start();
  for (TClass adapter :
       {&THideZeroPropAdapter::ClassInfo(), &TDPPropAdapter::ClassInfo(),
        &TDPAttrPropAdapter::ClassInfo(), &TScenarioPropAdapter::ClassInfo(),
        &TDataFieldPropAdapter::ClassInfo(), &TEntityDSPropsAdapter::ClassInfo()}) {
    // EXPECT and not ASSERT: a missing adapter is reported by name, and the loop still goes on to
    // the clean-up below.
    EXPECT_TRUE(comprops::GlobalPropMan()->Classes().Contains(adapter)) << adapter->ClassName();
  }
  // A manager that existed on entry belongs to someone else and is left in place.
  if (made) comprops::FreeGlobalPropMan();
}

// --- Editability and selection -------------------------------------------------------------------

TEST_F(DPAdaptersTest, AttributePartEditabilityAndSelection) {
  // Reading follows one rule: with the mode off both flags are false; otherwise editable is true
  // for the direct and find-and-select methods, and selectable for select and find-and-select.
  // Find-and-select is thus the one method that reads as both.
  struct Case {
    const char* label;
    TDPEditMode mode;
    TDPAEditMethod method;
    bool editable, selectable;  // as read
    const char* edited;         // the UID edited
    bool value;
    TDPEditMode newMode;
    TDPAEditMethod newMethod;
  };
  // A write combines the edited flag with the other flag as read: both true gives find-and-select,
  // editable alone direct, selectable alone select, each with the mode set to auto; both false
  // gives always off and leaves the method. For example, off with find-and-select reads
  // false/false; setting editable makes true/false, hence auto and direct, and the earlier method
  // is not restored.
  const Case cases[] = {
      {"switched off reads neither; allowing selection switches it on", dpemAlwaysOff,
       dpaeSelect, false, false, kDPAttrSelectablePropUid, true, dpemAuto, dpaeSelect},
      {"typed then found: not editable leaves selection", dpemAuto, dpaeFindAndSelect, true,
       true, kDPAttrEditablePropUid, false, dpemAuto, dpaeSelect},
      {"selection only: clearing it switches off and keeps the method", dpemAuto, dpaeSelect,
       false, true, kDPAttrSelectablePropUid, false, dpemAlwaysOff, dpaeSelect},
      {"typed: allowing selection gives typed then found", dpemAuto, dpaeDirect, true, false,
       kDPAttrSelectablePropUid, true, dpemAuto, dpaeFindAndSelect},
      {"always on reads as on; not editable switches off", dpemAlwaysOn, dpaeDirect, true, false,
       kDPAttrEditablePropUid, false, dpemAlwaysOff, dpaeDirect},
      {"switched off typed then found: editable gives typed", dpemAlwaysOff, dpaeFindAndSelect,
       false, false, kDPAttrEditablePropUid, true, dpemAuto, dpaeDirect},
      {"always on selection: editable gives both, never always on", dpemAlwaysOn, dpaeSelect,
       false, true, kDPAttrEditablePropUid, true, dpemAuto, dpaeFindAndSelect},
  };
  for (const Case& c : cases) {
    // A new field for each row, so the mode and method written by one row do not reach the next.
    TDEditField* field = AddField(NamePart());
    auto* part = dynamic_cast<TDPAttr*>(field->DataPart());
    ASSERT_NE(part, nullptr);
    // Method and mode are set before PropsOf, which reads the flags once. Set later, they would
    // not be in the values checked below.
    part->SetEditMethod(c.method);
    part->SetEditMode(c.mode);
    TPropList& props = PropsOf(field);
    TCPropBoolean* editable = Flag(props, kDPAttrEditablePropUid);
    TCPropBoolean* selectable = Flag(props, kDPAttrSelectablePropUid);
    // Both must exist, because the row's edited flag, which is one of the two, is dereferenced
    // without another check.
    ASSERT_TRUE(editable && selectable) << c.label;
    EXPECT_EQ(editable->Value(), c.editable) << c.label;
    EXPECT_EQ(selectable->Value(), c.selectable) << c.label;
    Edit(*Flag(props, c.edited), c.value);
    EXPECT_EQ(part->EditMode(), c.newMode) << c.label;
    EXPECT_EQ(part->GetEditMethod(), c.newMethod) << c.label;
  }

  // One after the other on one field: typed then found, not editable, then no selection either.
  auto* part = dynamic_cast<TDPAttr*>(Designed.NameField->DataPart());
  ASSERT_NE(part, nullptr);
  part->SetEditMethod(dpaeFindAndSelect);
  TPropList& props = PropsOf(Designed.NameField);
  // The two edits show that the second starts from what the first left. After this one the flags
  // stand at false/true, so clearing selection gives false/false and switches off. Worked out from
  // the original true/true, it would give the direct method instead.
  Edit(*Flag(props, kDPAttrEditablePropUid), false);
  EXPECT_EQ(part->EditMode(), dpemAuto);
  EXPECT_EQ(part->GetEditMethod(), dpaeSelect);
  Edit(*Flag(props, kDPAttrSelectablePropUid), false);
  EXPECT_EQ(part->EditMode(), dpemAlwaysOff);
  EXPECT_EQ(part->GetEditMethod(), dpaeSelect);

  // Auto-apply is the part's own flag.
  TCPropBoolean* autoApply = Flag(props, kDPAttrAutoApplyPropUid);
  ASSERT_NE(autoApply, nullptr);
  EXPECT_TRUE(autoApply->Value());
  Edit(*autoApply, false);
  EXPECT_FALSE(part->GetAutoApply());
  part->SetAutoApply(true);
  // The property holds a value of its own, so a change made on the part itself is picked up by
  // reading again.
  autoApply->ReadValue();
  EXPECT_TRUE(autoApply->Value());
}

TEST_F(DPAdaptersTest, OtherPartEditabilityIsAutomaticOrOff) {
  // Three modes are folded into one flag: auto and always on both read as true, and a write can
  // give only auto or always off.
  struct Case {
    TDPEditMode mode;
    bool read;
    bool value;
    TDPEditMode written;
  };
  // In the third row the value written equals the value read, yet the mode goes from always on to
  // auto. An edit must therefore be written even when the flag has not changed.
  const Case cases[] = {
      {dpemAuto, true, false, dpemAlwaysOff},
      {dpemAlwaysOff, false, true, dpemAuto},
      {dpemAlwaysOn, true, true, dpemAuto},
      {dpemAlwaysOn, true, false, dpemAlwaysOff},
  };
  for (const Case& c : cases) {
    TDEditField* field = AddField(std::make_unique<TTestDataPart>());
    field->DataPart()->SetEditMode(c.mode);
    TCPropBoolean* prop = Flag(PropsOf(field), kDPEditablePropUid);
    ASSERT_NE(prop, nullptr) << c.mode;
    EXPECT_EQ(prop->Value(), c.read) << c.mode;
    Edit(*prop, c.value);
    EXPECT_EQ(field->DataPart()->EditMode(), c.written) << c.mode;
  }
}

// --- Zero hiding ---------------------------------------------------------------------------------

TEST_F(DPAdaptersTest, ZeroHidingOverAnEditFieldAndAGridColumn) {
  TDEditField* field = Designed.NameField;
  auto* column = AddColumn<TDGridEdit>();
  // The two start with different values, so the value shown tells which entity it was read from.
  field->SetHideZeroValue(true);
  column->SetHideZeroValue(false);
  std::unique_ptr<comprops::TSelectionProps> selection =
      Man.GetSelectionProps({field, column});
  // A selection is read explicitly here, as these properties do not come through PropsOf.
  selection->ReadAll();
  TCPropBoolean* hide = Flag(*selection->GetFirstProps(), kHideZeroPropUid);
  ASSERT_NE(hide, nullptr);
  // The first entity's value is shown; an edit reaches both.
  EXPECT_TRUE(hide->Value());
  // The property already shows true, but the column is still false, so this edit has to reach the
  // second entity although the shown value stays the same.
  Edit(*hide, true);
  EXPECT_TRUE(field->HideZeroValue());
  EXPECT_TRUE(column->HideZeroValue());
  Edit(*hide, false);
  EXPECT_FALSE(field->HideZeroValue());
  EXPECT_FALSE(column->HideZeroValue());
  // Releases the first selection before another column is added. The pointer "hide" belongs to it
  // and must not be used from here on.
  selection.reset();

  // A check column has no zeros to hide: the selection shares none.
  auto* check = AddColumn<TDGridCheck>();
  selection = Man.GetSelectionProps({field, check});
  // A property is shared only if every selected entity has it. The field alone would offer zero
  // hiding, but the check column does not.
  EXPECT_EQ(selection->GetFirstProps()->FindProp(kHideZeroPropUid), nullptr);
}

TEST_F(DPAdaptersTest, ListedTextFieldHidesZerosThroughItsFieldTable) {
  // Built without a parent and never placed on the form, so this pointer is its owner.
  TEntityPtr<TTableTextField> text(new TTableTextField());
  EXPECT_EQ(PropsOf(text.get()).FindProp(kHideZeroPropUid), nullptr) << "not listed yet";

  // The class is added to a local copy of the services. The lookup above and the selection below
  // differ only in that the copy has been put in force in between, so it must be in force before
  // the selection is made.
  plat::TEngineServices services = plat::EngineServices();
  AddHideZeroClass(services, &TTableTextField::ClassInfo());
  plat::TScopedEngineServices listed(services);
  text->Hide = true;
  std::unique_ptr<comprops::TSelectionProps> selection =
      Man.GetSelectionProps({text.get(), Designed.NameField});
  selection->ReadAll();
  TCPropBoolean* hide = Flag(*selection->GetFirstProps(), kHideZeroPropUid);
  ASSERT_NE(hide, nullptr) << "one common property of both";
  EXPECT_TRUE(hide->Value());
  // Gives the second entity a known start value. The edit to false then leaves it there, and the
  // true expected at the end can come only from the last edit.
  Designed.NameField->SetHideZeroValue(false);
  Edit(*hide, false);
  EXPECT_FALSE(text->Hide);
  Edit(*hide, true);
  EXPECT_TRUE(text->Hide);
  EXPECT_TRUE(Designed.NameField->HideZeroValue());
  selection.reset();
}

// --- Hint and refresh ----------------------------------------------------------------------------

TEST_F(DPAdaptersTest, HintAndRefreshAfterEdit) {
  TDEditField* field = Designed.NameField;
  field->SetUserHint("Имя клиента");
  field->SetForceUpdateAfterEdit(true);
  // The hint and flag are set first, since PropsOf reads them into the properties.
  TPropList& props = PropsOf(field);
  auto* hint = dynamic_cast<TCPropString*>(props.FindProp(kUserHintPropUid));
  TCPropBoolean* refresh = Flag(props, kForceUpdatePropUid);
  ASSERT_TRUE(hint && refresh);
  EXPECT_TEXT_EQ(hint->Value(), "Имя клиента");
  EXPECT_TRUE(refresh->Value());
  // The same two steps as Edit, which takes booleans only: store the value, then notify so that it
  // is written to the field.
  hint->WriteValue("Фамилия и имя");
  hint->NotifyEdited();
  EXPECT_TEXT_EQ(field->UserHint(), "Фамилия и имя");
  Edit(*refresh, false);
  EXPECT_FALSE(field->ForceUpdateAfterEdit());
}

// --- Visibility ----------------------------------------------------------------------------------

TEST_F(DPAdaptersTest, VisibilityIsWrittenOnlyForThePropertysDataSource) {
  std::unique_ptr<TScenarioDataSource> other = Session()->CreateDataSource();
  // The second source is of the same class as the form's, so when a field is passed over below the
  // reason is a different source and not a different kind of source.
  ASSERT_NE(dynamic_cast<TClDataSource*>(other.get()), nullptr);
  TDEditField* first = Designed.NameField;
  TDEditField* same = AddField(NamePart());
  TDEditField* elsewhere = AddField(NamePart());
  elsewhere->SetDataSource(other.get());
  ASSERT_EQ(elsewhere->GetPropList()->DataSource(), other.get());

  // The field of the other source stands in the middle on purpose of the check: skipping it must
  // not keep the edit from the field after it.
  std::unique_ptr<comprops::TSelectionProps> selection =
      Man.GetSelectionProps({first, elsewhere, same});
  selection->ReadAll();
  auto* prop =
      dynamic_cast<TCPropDSProp*>(selection->GetFirstProps()->FindProp(kEntityVisiblePropUid));
  ASSERT_NE(prop, nullptr);
  // A copy of the first entity's switch, with its data source.
  ASSERT_NE(prop->Switch(), nullptr);
  EXPECT_NE(prop->Switch(), first->VisibleProp());
  EXPECT_EQ(prop->Switch()->UID(), kDPPropVisible.UID);
  EXPECT_EQ(prop->DataSource(), FormSource());

  // The receiver goes into the property's own copy of the switch; the fields take it over with
  // NotifyEdited.
  prop->Switch()->SetReceiver(NamePart());
  prop->NotifyEdited();
  for (TDEditField* written : {first, same}) {
    TCustomDataPart* receiver = written->VisibleProp()->Receiver();
    ASSERT_NE(receiver, nullptr);
    // Each entity has its own copy, reading from its own source.
    EXPECT_NE(receiver, prop->Switch()->Receiver());
    EXPECT_TRUE(dynamic_cast<TDPAttr*>(receiver));
    // NamePart sets no source on the part, so the receiver gets it from the switch it is put into.
    EXPECT_EQ(receiver->DataSource(), FormSource());
  }
  EXPECT_NE(first->VisibleProp()->Receiver(), same->VisibleProp()->Receiver());
  // Passed over without any change, so its receiver is still the null it started with.
  EXPECT_EQ(elsewhere->VisibleProp()->Receiver(), nullptr) << "another data source";
  selection.reset();

  // Alone, the entity of the other source takes its own property's edit.
  TPropList& own = PropsOf(elsewhere);
  auto* ownProp = dynamic_cast<TCPropDSProp*>(own.FindProp(kEntityVisiblePropUid));
  ASSERT_NE(ownProp, nullptr);
  EXPECT_EQ(ownProp->DataSource(), other.get());
  // The same kind of edit that was ignored in the mixed selection now succeeds, since the property
  // was read from this field and so carries its source.
  ownProp->Switch()->SetReceiver(NamePart());
  ownProp->NotifyEdited();
  ASSERT_NE(elsewhere->VisibleProp()->Receiver(), nullptr);
  EXPECT_EQ(elsewhere->VisibleProp()->Receiver()->DataSource(), other.get());
  Lists.clear();
  // This field uses "other", which is destroyed when the test returns, while the form lives on
  // until TearDown. The field therefore has to go first, and the property lists made for it before
  // that.
  FreeEntity(elsewhere);
}

TEST_F(DPAdaptersTest, EntityWithoutVisibilitySwitchReadsAndTakesNothing) {
  TEntityPtr<TSwitchlessEntity> entity(new TSwitchlessEntity());
  // The entity does have a data source, so the null source checked below follows from the missing
  // switch alone.
  entity->SetDataSource(Designed.Form->DataSource());
  auto* prop =
      dynamic_cast<TCPropDSProp*>(PropsOf(entity.get()).FindProp(kEntityVisiblePropUid));
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(prop->Switch(), nullptr);
  EXPECT_EQ(prop->DataSource(), nullptr);
  // A switch handed to it from elsewhere is not written either.
  TCPropDSProp from(kEntityVisiblePropUid, "Общие");
  // Uses the entity's own data source, so a mismatch of sources cannot be the reason why nothing
  // is written.
  from.SetSwitch(std::make_unique<TDPProp>(kDPPropVisible), FormSource());
  from.Switch()->SetReceiver(NamePart());
  prop->ApplyFrom(from);
  // Still empty: applying does not create a switch on an entity that lacks one.
  EXPECT_EQ(entity->GetPropList()->GetCount(), 0);
  // The fixture would keep the list until TearDown, after the local entity is gone.
  Lists.clear();
}

// --- The switch property -------------------------------------------------------------------------

TEST_F(DPAdaptersTest, SwitchPropertyOperations) {
  TCPropDSProp prop(kEntityVisiblePropUid, "Общие", "xeyes", "Видимость");
  EXPECT_EQ(prop.Switch(), nullptr);
  EXPECT_EQ(prop.DataSource(), nullptr);
  // There is no bar editor for this property; the list editor is tested separately below.
  EXPECT_EQ(prop.CreateBarEditor(nullptr), nullptr);

  // A switch comes with its source; none leaves no source either.
  prop.SetSwitch(std::make_unique<TDPProp>(kDPPropVisible), FormSource());
  ASSERT_NE(prop.Switch(), nullptr);
  EXPECT_EQ(prop.DataSource(), FormSource());
  prop.Switch()->SetReceiver(NamePart());
  // The receiver was set after the switch had its source and still received it, so callers need
  // not set the source on the part.
  EXPECT_EQ(prop.Switch()->Receiver()->DataSource(), FormSource());

  // Assigning copies the switch and the source; assigning from itself keeps them.
  TCPropDSProp copy;
  copy.AssignValue(prop);
  ASSERT_NE(copy.Switch(), nullptr);
  EXPECT_NE(copy.Switch(), prop.Switch());
  // The copy goes down to the receiver. With a shared one, changing or freeing one switch would
  // affect the other property.
  EXPECT_NE(copy.Switch()->Receiver(), prop.Switch()->Receiver());
  EXPECT_TRUE(dynamic_cast<TDPAttr*>(copy.Switch()->Receiver()));
  EXPECT_EQ(copy.DataSource(), FormSource());
  // Self-assignment is the risky case: an implementation that clears the target before copying
  // would lose both the switch and its receiver here.
  copy.AssignValue(copy);
  ASSERT_NE(copy.Switch(), nullptr);
  EXPECT_NE(copy.Switch()->Receiver(), nullptr);
  EXPECT_EQ(copy.DataSource(), FormSource());

  // No value cell: the property takes no part in templates, and a cell changes nothing.
  EXPECT_EQ(prop.GetValueCell().get(), nullptr);
  TCellHolder cell(StringToCell("Видимость"));
  // Neither a text cell nor a null one may clear the switch, so code that passes cells to all
  // properties alike does no harm to this one.
  prop.SetValueCell(cell.get());
  prop.SetValueCell(nullptr);
  EXPECT_NE(prop.Switch(), nullptr);

  // From a property without switch or of another class, the switch is cleared.
  TCPropDSProp empty;
  TCPropBoolean flag("U", "C");
  // The casts give both list elements the same pointer type, which the braced list needs for its
  // deduction.
  for (const TComPropCustom* from : {static_cast<const TComPropCustom*>(&empty),
                                     static_cast<const TComPropCustom*>(&flag)}) {
    // Filled again in each round. Otherwise the second round would start from an empty property
    // and prove nothing about clearing.
    copy.AssignValue(prop);
    ASSERT_NE(copy.Switch(), nullptr);
    copy.AssignValue(*from);
    EXPECT_EQ(copy.Switch(), nullptr);
    EXPECT_EQ(copy.DataSource(), nullptr);
  }

  // A source freed while the property holds it is forgotten.
  std::unique_ptr<TScenarioDataSource> source = Session()->CreateDataSource();
  prop.SetSwitch(std::make_unique<TDPProp>(kDPPropVisible),
                 dynamic_cast<TClDataSource*>(source.get()));
  // The property does not own its source, and the source may go first. It must then drop the
  // pointer, or later reads would use freed memory.
  source.reset();
  EXPECT_EQ(prop.DataSource(), nullptr);
}

TEST_F(DPAdaptersTest, ListEditorChoosesAndClearsTheReceiver) {
  TDEditField* field = Designed.NameField;
  // Set before the properties are read, so the editor opens with a receiver to show.
  field->VisibleProp()->SetReceiver(NamePart());
  TPropList& props = PropsOf(field);
  auto* prop = dynamic_cast<TCPropDSProp*>(props.FindProp(kEntityVisiblePropUid));
  ASSERT_NE(prop, nullptr);
  // Attached before any editor exists. The count is cumulative across the test: 0 after Cancel, 1
  // after OK, 2 after the eraser.
  TWriteCounter writes(*prop);
  auto* editor = dynamic_cast<TDSPropListEditor*>(ListEditorOf(*prop));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->GetControl(), editor->Field());
  EXPECT_EQ(editor->Field()->Height(), 21);
  ASSERT_TRUE(editor->EditButton() && editor->ClearButton());
  EXPECT_EQ(editor->EditButton()->Image().ImageAddr(), "view");
  EXPECT_EQ(editor->ClearButton()->Image().ImageAddr(), "eraser");
  const std::string shown = field->VisibleProp()->Receiver()->GetDisplayName();
  EXPECT_FALSE(shown.empty());
  EXPECT_TEXT_EQ(editor->Field()->Text().Text(), shown);

  // Cancel writes nothing.
  TCustomDataPart* before = field->VisibleProp()->Receiver();
  // The step is prepared before the click because the dialog opens and closes within it; by the
  // time Click returns there is no dialog left to act on.
  Step([&] {
    auto* dialog = test::ModalFormOf<TKRPropHostDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Name(), "EditDPPropDP");
    EXPECT_TRUE(dialog->KeepState);
    EXPECT_FALSE(dialog->Separator()->Visible());
    // In the window of the editor's form.
    EXPECT_EQ(dialog->Parent(), Host->Parent());
    auto* panel = dynamic_cast<TSelectDataPartPropPanel*>(dialog->Panel());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->DataPart(), prop->Switch()->Receiver());
    EXPECT_EQ(panel->DefaultDataSource(), FormSource());
    Click(dialog->ButtonCancel);
  });
  Click(editor->EditButton());
  EXPECT_EQ(writes.Count, 0);
  // Compares the pointer and not just the kind: Cancel must not even replace the receiver with an
  // equal copy.
  EXPECT_EQ(field->VisibleProp()->Receiver(), before);

  // OK with another kind chosen (the panel asks before it drops the working part): the field's
  // switch gets that receiver.
  Step([&] {
    auto* dialog = test::ModalFormOf<TKRPropHostDialog>();
    ASSERT_NE(dialog, nullptr);
    auto* panel = dynamic_cast<TSelectDataPartPropPanel*>(dialog->Panel());
    ASSERT_NE(panel, nullptr);
    // The combo's kinds are picked by the address of their class info, passed as an integer.
    Choose(panel->KindCombo(),
           reinterpret_cast<std::intptr_t>(&TTestDataPart::ClassInfo()));
    // The window's periodic read replaces the switch meanwhile.
    prop->ReadValue();
    EXPECT_EQ(panel->DataPart(), nullptr);
    Click(dialog->ButtonOk);
  });
  // Answers the question about dropping the old part. It also has to be prepared before the click,
  // as the question comes up while the dialog is running.
  Step([&] {
    ASSERT_NE(test::ModalFormOf<TKRMessageBox>(), nullptr);
    Key(plat::VK_RETURN);
  });
  Click(editor->EditButton());
  EXPECT_EQ(test::ModalFormOf<TKRPropHostDialog>(), nullptr);
  // The read inside the step does not count as a write, and OK writes once.
  EXPECT_EQ(writes.Count, 1);
  ASSERT_NE(prop->Switch()->Receiver(), nullptr);
  EXPECT_TRUE(dynamic_cast<TTestDataPart*>(prop->Switch()->Receiver()));
  // Fetched again, since the write has replaced the receiver that "before" points to.
  TCustomDataPart* written = field->VisibleProp()->Receiver();
  ASSERT_NE(written, nullptr);
  EXPECT_TRUE(dynamic_cast<TTestDataPart*>(written));
  EXPECT_EQ(written->DataSource(), FormSource());
  EXPECT_TEXT_EQ(editor->Field()->Text().Text(), written->GetDisplayName());

  // The eraser leaves no receiver.
  Click(editor->ClearButton());
  EXPECT_EQ(writes.Count, 2);
  // The eraser removes the receiver but keeps the switch, which is why it can still be
  // dereferenced here.
  EXPECT_EQ(prop->Switch()->Receiver(), nullptr);
  EXPECT_EQ(field->VisibleProp()->Receiver(), nullptr);
  EXPECT_TEXT_EQ(editor->Field()->Text().Text(), "");
}

TEST_F(DPAdaptersTest, ListEditorWithoutSwitchOpensNothing) {
  TCPropDSProp prop(kEntityVisiblePropUid, "Общие");
  TWriteCounter writes(prop);
  auto* editor = dynamic_cast<TDSPropListEditor*>(ListEditorOf(prop));
  ASSERT_NE(editor, nullptr);
  EXPECT_TEXT_EQ(editor->Field()->Text().Text(), "");
  // With no switch there is nowhere to put a receiver, so both buttons must do nothing: no dialog
  // and no write.
  Click(editor->EditButton());
  Click(editor->ClearButton());
  EXPECT_EQ(writes.Count, 0);
  EXPECT_EQ(test::ModalFormOf<TKRPropHostDialog>(), nullptr);
  // The property is local while the fixture's editors live longer, so the editor is released
  // before the property it edits.
  Editors.clear();
}

}  // namespace
}  // namespace kr
