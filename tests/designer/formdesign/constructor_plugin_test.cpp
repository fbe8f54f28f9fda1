// The visual class constructor's plug-in over the designer's session fixture, whose model gains a
// mount point on the order and an internal relation on the group: the action table, the offering
// rules by entity kind and class, and what a class still has to place.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "designer/formdesign/constructor_plugin.h"
#include "designer/formdesign/construct_forms.h"
#include "designer_om/classes/class_dialogs.h"
#include "designer_om/relations/relation_panel.h"
#include "platform/gui/keys.h"
#include "prop_host_fixture.h"
#include "runtime/session/client_session.h"
#include "ui/controls/desktop.h"
#include "ui/controls/form.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Drives the constructor's plug-in in two ways: by calling its rules directly with hand-made
// input, and by working a live session as a designer would. In the session tests a class form is
// opened, fields are added, an entity is selected together with a click point, and the mappers are
// asked what they offer before a command is executed. The selection is session state that both the
// mappers and the commands read, so it has to be set before either. A command that opens a modal
// dialog needs its answering step queued before Execute, because the dialog runs inside that call.
class ConstructorTest : public test::PropHostTest {
 protected:
  ConstructorTest() {
    // The hook is set in the constructor, which gtest runs before SetUp. Model's ids are read only
    // when the lambda is called, and the ids it creates are kept through the captured fixture.
    ExtendModel = [this](TMetaConstructor& mc) {
      TDeclaration& decl = *mc.GetDeclaration();
      TType* group = decl.TypeByIDT(Model.Group);
      // Both ends are the group, which makes the relation internal. The 7 passed here is the same
      // number the action table carries as RelKind for caCreateInternalRel. The offering tests
      // rely on this relation when they expect the group to be refused another.
      GroupInternal = mc.CreateRelationEnd(group, 0, 0, 0, 0, 1, 0, 7, "Вложенные", "Внешняя",
                                           group)->IDA;
      // A mount point as newer models mark one: an attribute with the mount-point option.
      TAttr* mount = mc.CreateAttr(Model.Order, "MountPoint", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                   10);
      // The order's cases expect CreateMountPoint to be missing from the offer, and they rest on
      // this attribute being marked.
      mount->SetOption(aoMountPoint, true);
      OrderMount = mount->IDA;
    };
  }

  // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a value.
  // A missing type is therefore reported and null is still returned, so a test that dereferences
  // the result should assert it first.
  TOMType* Type(std::int32_t idt) {
    TOMType* type = OMGlobal().TypeByIDT(idt);
    EXPECT_NE(nullptr, type) << idt;
    return type;
  }
  // An unknown type leads to a null attribute instead of a crash, and then records two failures:
  // one from Type and one here.
  TOMAttr* Attr(std::int32_t idt, std::int32_t ida) {
    TOMType* type = Type(idt);
    TOMAttr* attr = type ? type->AttrByIDA(ida) : nullptr;
    EXPECT_NE(nullptr, attr) << idt << "." << ida;
    return attr;
  }

  TConstructorPlugin* Plugin() {
    // A plug-in that is absent or of another class gives null from the cast, which is recorded as
    // a failure at this point.
    auto* plugin = dynamic_cast<TConstructorPlugin*>(
        App->FindPluginByClass(&TConstructorPlugin::ClassInfo()));
    EXPECT_NE(nullptr, plugin);
    return plugin;
  }
  // The class's constructor form, opened through the plug-in.
  TConstructForm* OpenClassForm(std::int32_t idt) {
    // The helper demands exactly one more form and takes the last in the session's list as the new
    // one. It therefore suits only a class whose form is not open yet; a repeated open has to go
    // to the plug-in directly.
    const int before = Session()->GetFormCount();
    Plugin()->OpenClassForm(TOMTypeAddr(idt), nullptr);
    Run();
    EXPECT_EQ(before + 1, Session()->GetFormCount());
    auto* form = dynamic_cast<TConstructForm*>(Session()->GetForm(Session()->GetFormCount() - 1));
    EXPECT_NE(nullptr, form);
    // A fixed 600 by 400 window gives the tests known room for the field bounds and click points
    // they write as plain numbers.
    if (form && form->Window()) form->Window()->SetBounds(0, 0, 600, 400);
    Run();
    return form;
  }
  // A field of the class for the attribute under the parent, at the bounds, shown.
  template <class T>
  T* AddField(TCustomScenarioEntity* parent, std::int32_t idt, std::int32_t ida,
              const plat::TRect& bounds) {
    // The address, session and parent are set before BuildView, and the bounds are applied between
    // BuildView and ShowView, so the field is already in place when it is shown.
    auto* field = new T(parent);
    field->SetAttrAddr(std::make_unique<TOMAttrAddr>(idt, ida, 0));
    field->SetSession(Session());
    field->SetParentEntity(parent);
    field->BuildView();
    if (auto* control = dynamic_cast<plat::TControl*>(field->GetControl())) {
      // The rectangle holds edges while SetBounds takes a size: {10, 10, 110, 30} becomes left 10,
      // top 10, width 100, height 20.
      control->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                         bounds.Bottom - bounds.Top);
    }
    field->ShowView();
    Run();
    return field;
  }
  // The entity selected as the designer's click leaves it, the click at the screen point.
  void Select(TScenarioEntity* entity, plat::TPoint point) {
    // The point is in screen coordinates. Tests that check where a new field lands convert a
    // client position with ClientToScreen; tests that only ask what is offered can pass bare
    // numbers.
    Session()->Selection()->SetSelected(entity);
    Session()->Selection()->Point = point;
    Run();
  }
  // Whether the session's mappers offer the constructor's action for the selected entity.
  bool Offered(int index) {
    // The mappers receive a pointer to this object, so it is declared before them and outlives
    // them. Clear comes before the mapping, which leaves only what MapActions shows for the
    // current selection.
    TContextActions actions;
    auto mappers = CreateActionMappers(Session(), &actions);
    actions.Clear();
    for (auto& m : mappers) m->MapActions();
    return actions.IsVisible(Plugin()->Action(index));
  }
  template <class T>
  std::vector<T*> ChildrenOf(TCustomScenarioEntity* parent) {
    // Only direct children are searched, and they keep their order under the parent, so a field
    // added later comes after the earlier ones of its type.
    std::vector<T*> found;
    for (int i = 0; i < parent->GetChildCount(); ++i) {
      if (auto* child = dynamic_cast<T*>(parent->GetChild(i))) found.push_back(child);
    }
    return found;
  }

  // Both stay 0 until the ExtendModel hook has run.
  std::int32_t GroupInternal = 0, OrderMount = 0;
};

TEST_F(ConstructorTest, ActionTableHasNineteenCommandsOfTheConstructorMenu) {
  const auto& infos = ConstructActionInfos();
  // The size is asserted, not just expected, because the lines below index the table by action
  // constants and would read past the end of a shorter one.
  ASSERT_EQ(19u, infos.size());
  EXPECT_STREQ("CreateAttr", infos[caCreateAttr].Name);
  EXPECT_TEXT_EQ("Создание внутреннего отношения", infos[caCreateInternalRel].Caption);
  EXPECT_EQ(7, infos[caCreateInternalRel].RelKind);
  EXPECT_EQ(4, infos[caCreateOne2OneRel].RelKind);
  // The chain command carries -1 where the internal and one-to-one commands carry 7 and 4. It is
  // offered all the same, but executing it throws.
  EXPECT_EQ(-1, infos[caCreateChainRel].RelKind);
  EXPECT_EQ(2, infos[caCreateSuccessorClass].ClassAction);
  EXPECT_EQ(7, infos[caCreateChild2].ClassAction);
  EXPECT_TEXT_EQ("Разместить...", infos[caPlaceConstruct].Caption);
}

// One offering case: the entity kind, its class, a field's attribute (0: none), whether the place
// has unplaced attributes and the selection can be deleted; what must be offered.
struct TOfferCase {
  // Each case sets the whole input of one ConstructOfferings call. Class and Field are small codes
  // that the test's loop turns into real types and attributes, since the model's ids are known
  // only at run time.
  const char* Name;
  TConstructPlaceKind Kind;
  int Class;  // 0 none, 1 superclass, 2 client, 3 group, 4 order, 5 the string type
  int Field;  // 0 none, 1 client's name, 2 order's client, 3 client's superobject link
  bool Unplaced;
  bool Deletable;
  // The names may stand in any order, as both sides are sorted before comparison, but the match is
  // exact: an extra command fails a case just as a missing one does.
  std::vector<const char*> Offered;  // action names; "Visual", "Delete" and "Panel" for the
                                     // standard ones
};

TEST_F(ConstructorTest, OffersCommandsByEntityKindAndClass) {
  using K = TConstructPlaceKind;
  // The nine commands shared by the forms of user classes and the class panel. CreateInternalRel
  // and CreateMountPoint are left out because they depend on what the class already has, so each
  // case adds them itself.
  const std::vector<const char*> classCommands = {
      "CreateAttr",      "CreateAnalytic",      "CreateChild",       "CreateChild2",
      "CreateSingleRel", "CreateTransRel",      "CreateEnumRel",     "CreateEmbeddingRel",
      "CreateAccordanceRel"};
  // The list is taken by value, so adding to it leaves classCommands unchanged for the next case.
  auto with = [&](std::vector<const char*> names, std::initializer_list<const char*> more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
  };
  // Neighbouring cases differ in little, to show what each input decides. The two desktops differ
  // only in Unplaced, and PlaceConstruct goes with it. The client, group and order forms lose
  // nothing, CreateInternalRel and CreateMountPoint respectively. The two references show that
  // CreateSuccessorClass depends on the class the field leads to, and CreateClassDefaults appears
  // only where the place's class is the superclass. The last case has unplaced attributes too, yet
  // gets no PlaceConstruct.
  const std::vector<TOfferCase> cases = {
      {"desktop of the superclass", K::Desktop, 1, 0, true, false,
       {"Visual", "PlaceConstruct", "CreateClass", "ClassProps", "CreateClassDefaults"}},
      {"desktop with all placed", K::Desktop, 1, 0, false, false,
       {"Visual", "CreateClass", "ClassProps", "CreateClassDefaults"}},
      {"form of a user class", K::Form, 2, 0, false, false,
       with(classCommands, {"Visual", "Panel", "CreateMountPoint", "CreateInternalRel",
                            "CreateOne2OneRel", "CreateChainRel", "ClassProps"})},
      {"form of a class with an internal relation", K::Form, 3, 0, true, false,
       with(classCommands, {"Visual", "Panel", "PlaceConstruct", "CreateMountPoint",
                            "CreateOne2OneRel", "CreateChainRel", "ClassProps"})},
      {"form of a class with a mount point", K::Form, 4, 0, false, false,
       with(classCommands, {"Visual", "Panel", "CreateInternalRel", "CreateOne2OneRel",
                            "CreateChainRel", "ClassProps"})},
      {"form of a standard type", K::Form, 5, 0, false, false,
       {"Visual", "Panel", "CreateMountPoint", "ClassProps"}},
      {"task form", K::Task, 2, 0, true, false, {"Visual", "Panel", "PlaceConstruct"}},
      {"attribute field", K::AttrField, 2, 1, false, true, {"Visual", "Delete", "AttrProps"}},
      {"reference to a user class", K::RefField, 4, 2, false, true,
       {"Visual", "Delete", "CreateSuccessorClass", "AttrProps", "ClassProps"}},
      {"reference to the superclass", K::RefField, 2, 3, false, true,
       {"Visual", "Delete", "AttrProps", "ClassProps"}},
      {"class button", K::ClassField, 1, 2, false, true,
       {"Visual", "Delete", "CreateSuccessorClass", "AttrProps", "ClassProps",
        "CreateClassDefaults"}},
      {"class panel", K::ClassPanel, 2, 2, true, false,
       with(classCommands, {"Visual", "Panel", "PlaceConstruct", "CreateSuccessorClass",
                            "CreateMountPoint", "CreateInternalRel", "CreateOne2OneRel",
                            "CreateChainRel", "AttrProps", "ClassProps"})},
      {"decoration panel", K::DecorPanel, 2, 0, true, true,
       {"Visual", "Delete", "Panel", "PlaceConstruct"}},
      {"another entity", K::Other, 0, 0, true, false, {"Visual"}},
  };
  TOMType* superclass = Type(30);
  ASSERT_NE(nullptr, superclass);
  for (const TOfferCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TConstructOfferInput input;
    input.Kind = c.Kind;
    // Indexed by the case's Class code, so the order must follow the codes listed in TOfferCase:
    // code 3 gives Model.Group, for example.
    const std::int32_t ids[] = {0, 30, Model.Client, Model.Group, Model.Order, 10};
    // Code 0 gives a null type without calling Type, which would record a failure for an id that
    // is not in the model.
    input.PlaceType = c.Class ? Type(ids[c.Class]) : nullptr;
    if (c.Field == 1) input.FieldAttr = Attr(Model.Client, Model.ClientName);
    if (c.Field == 2) input.FieldAttr = Attr(Model.Order, Model.OrderClient);
    // The client's superobject link stands for a reference to the superclass, the case in which no
    // successor can be offered.
    if (c.Field == 3) input.FieldAttr = Type(Model.Client)->SuperObjectAttr();
    input.HasUnplaced = c.Unplaced;
    input.AllDeletable = c.Deletable;
    const TConstructOffer offer = ConstructOfferings(input);
    std::vector<std::string> offered;
    if (offer.VisualProps) offered.push_back("Visual");
    if (offer.Delete) offered.push_back("Delete");
    if (offer.CreatePanel) offered.push_back("Panel");
    // The offer's flags and the action table share one index, so a flag is named by the table row
    // at the same position.
    for (int i = 0; i < kConstructActionCount; ++i) {
      if (offer.Actions[static_cast<std::size_t>(i)]) {
        offered.push_back(ConstructActionInfos()[static_cast<std::size_t>(i)].Name);
      }
    }
    // Converted to std::string so that the comparison is by text; comparing const char* values
    // would compare pointers.
    std::vector<std::string> expected(c.Offered.begin(), c.Offered.end());
    std::sort(offered.begin(), offered.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, offered);
  }
}

TEST_F(ConstructorTest, InternalRelationIsOfferedUntilTheClassHasOne) {
  TOMType* client = Type(Model.Client);
  TOMType* group = Type(Model.Group);
  ASSERT_TRUE(client && group);
  TConstructOfferInput input;
  input.Kind = TConstructPlaceKind::Form;
  input.PlaceType = client;
  EXPECT_TRUE(ConstructOfferings(input).Actions[caCreateInternalRel]);
  input.PlaceType = group;
  // The group already has the relation to itself that the model extension gave it. Only PlaceType
  // has changed since the previous call, so the class alone turns the answer.
  EXPECT_FALSE(ConstructOfferings(input).Actions[caCreateInternalRel]);
  // The superclass always may take another.
  input.PlaceType = Type(30);
  EXPECT_TRUE(ConstructOfferings(input).Actions[caCreateInternalRel]);
}

TEST_F(ConstructorTest, UnplacedAttributesSkipTheSuperclassLinkAndCountAncestorsFields) {
  TOMType* client = Type(Model.Client);
  TOMType* vip = Type(Model.Vip);
  ASSERT_TRUE(client && vip);
  TValueList placed;
  // The superobject link to the superclass is never offered: the name comes first.
  TOMAttr* first = TPlaceAnalyzer::FirstUnplacedAttr(*client, placed);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(Model.ClientName, first->ID);
  // These three are all that the client has to place besides its superobject link, as the null
  // result after the loop confirms.
  for (std::int32_t ida : {Model.ClientName, Model.ClientPhoto, Model.ClientOrders}) {
    placed.AddValue(std::make_unique<TOMAttrAddr>(Model.Client, ida, 0));
  }
  EXPECT_EQ(nullptr, TPlaceAnalyzer::FirstUnplacedAttr(*client, placed));
  // The fields the successor's form took over from the client's name the client; only the
  // successor's own attribute is left.
  TOMAttr* left = TPlaceAnalyzer::FirstUnplacedAttr(*vip, placed);
  ASSERT_NE(nullptr, left);
  // The list still holds only the client's three addresses. Asked for the successor, the analyzer
  // accepts them for the inherited attributes and stops at the discount; the fourth address then
  // leaves nothing.
  EXPECT_EQ(Model.VipDiscount, left->ID);
  placed.AddValue(std::make_unique<TOMAttrAddr>(Model.Vip, Model.VipDiscount, 0));
  EXPECT_EQ(nullptr, TPlaceAnalyzer::FirstUnplacedAttr(*vip, placed));
  // Addresses in text form or of other attributes place nothing.
  TValueList other;
  // The ids are those of the client's name and would count in an ordinary address, so it is the
  // text form that rules this one out.
  auto text = std::make_unique<TOMAttrAddr>(Model.Client, Model.ClientName, 0);
  text->IsText = true;
  text->Text = "Клиент.Имя";
  other.AddValue(std::move(text));
  other.AddValue(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0));
  first = TPlaceAnalyzer::FirstUnplacedAttr(*client, other);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(Model.ClientName, first->ID);
}

TEST_F(ConstructorTest, ASecondOpenOfAClassFormFocusesTheOpenOne) {
  TConstructForm* form = OpenClassForm(Model.Client);
  ASSERT_NE(nullptr, form);
  ASSERT_NE(nullptr, form->GetTypeAddr());
  EXPECT_EQ(Model.Client, form->GetTypeAddr()->IDT);
  const int count = Session()->GetFormCount();
  // The plug-in is called directly because the fixture's helper expects one more form, while here
  // the count has to stay as it was.
  Plugin()->OpenClassForm(TOMTypeAddr(Model.Client), nullptr);
  Run();
  EXPECT_EQ(count, Session()->GetFormCount());
  // Another class gets a form of its own.
  EXPECT_NE(nullptr, OpenClassForm(Model.Order));
}

TEST_F(ConstructorTest, ClassPanelCountsForItsOwnAttributeAndPlaceIsOfferedUntilAllArePlaced) {
  TConstructForm* form = OpenClassForm(Model.Client);
  ASSERT_NE(nullptr, form);
  auto* name = AddField<TConstructAttr>(form, Model.Client, Model.ClientName, {10, 10, 110, 30});
  AddField<TConstructAttr>(form, Model.Client, Model.ClientPhoto, {10, 40, 110, 60});
  auto* orders =
      AddField<TConstructClassPanel>(form, Model.Client, Model.ClientOrders, {150, 10, 350, 110});
  // A field inside the panel shows the order's total: it counts for the panel only.
  AddField<TConstructAttr>(orders, Model.Order, Model.OrderTotal, {5, 5, 105, 25});

  TPlaceAnalyzer analyzer;
  analyzer.SetPlace(form);
  // Four fields were added but three count: the name, the photo and the panel that shows the
  // orders. The total inside the panel belongs to the panel's own place.
  EXPECT_EQ(3, analyzer.Placed().Count());
  EXPECT_FALSE(analyzer.HasUnplaced());
  Select(form, {300, 300});
  EXPECT_FALSE(Offered(caPlaceConstruct));
  EXPECT_TRUE(Offered(caCreateAttr));
  EXPECT_TRUE(Offered(caClassProps));

  // The panel shows the order: its client link and mount point are still to place.
  const std::unique_ptr<TOMTypeAddr> panelType = TPlaceAnalyzer::FindPlaceType(orders);
  ASSERT_NE(nullptr, panelType);
  EXPECT_EQ(Model.Order, panelType->IDT);
  analyzer.SetPlace(orders);
  // Seen from the panel, the same tree gives one placed attribute, the order's total.
  EXPECT_EQ(1, analyzer.Placed().Count());
  EXPECT_TRUE(analyzer.HasUnplaced());
  Select(orders, {300, 300});
  EXPECT_TRUE(Offered(caPlaceConstruct));
  EXPECT_TRUE(Offered(caAttrProps));
  EXPECT_FALSE(Offered(caCreateMountPoint));  // the order has one

  // Without the name's field the form has something to place again.
  FreeEntity(name);
  Run();
  // The fields have changed since the analyzer last looked, so it analyses again before its place
  // moves back to the form.
  analyzer.Analyse();
  analyzer.SetPlace(form);
  EXPECT_TRUE(analyzer.HasUnplaced());
  Select(form, {300, 300});
  EXPECT_TRUE(Offered(caPlaceConstruct));
  // The plug-in's own answer has to agree with the analyzer's for the same form.
  EXPECT_TRUE(Plugin()->HasUnplaced(form));
}

TEST_F(ConstructorTest, MountPointIsCreatedOnceWithAReferenceFieldAtTheClick) {
  // A model of the current build: mount points can be made.
  ASSERT_NE(nullptr, OMGlobal().Constructor());
  OMGlobal().Constructor()->GetDeclaration()->OldEmbedding = false;
  TConstructForm* form = OpenClassForm(Model.Client);
  ASSERT_NE(nullptr, form);
  Select(form, form->Window()->ClientToScreen({100, 120}));
  EXPECT_TRUE(Offered(caCreateMountPoint));
  Plugin()->Execute(caCreateMountPoint);
  Run();
  const std::vector<TConstructRef*> refs = ChildrenOf<TConstructRef>(form);
  ASSERT_EQ(1u, refs.size());
  TOMType* client = Type(Model.Client);
  ASSERT_NE(nullptr, client);
  // Asserted before the ids are compared, since the next lines dereference it. Equal IDA values
  // show that the new field refers to the very attribute the class now holds as its mount point.
  ASSERT_NE(nullptr, client->Type->Cached.MountPointAttr);
  ASSERT_NE(nullptr, refs[0]->AttrAddr());
  EXPECT_EQ(client->Type->Cached.MountPointAttr->IDA, refs[0]->AttrAddr()->IDA);
  EXPECT_EQ(Model.Client, refs[0]->AttrAddr()->IDT);
  // A second mount point is refused by the metadata and leaves no field.
  Select(form, form->Window()->ClientToScreen({100, 220}));
  EXPECT_FALSE(Offered(caCreateMountPoint));
  // The command is executed although it is no longer offered, which shows that the refusal does
  // not depend on the menu hiding it.
  EXPECT_THROW_MSG(Plugin()->Execute(caCreateMountPoint), Exception,
                   "Класс уже содержит точку монтажа");
  Run();
  EXPECT_EQ(1u, ChildrenOf<TConstructRef>(form).size());
}

TEST_F(ConstructorTest, ChainRelationIsNotImplementedYet) {
  TConstructForm* form = OpenClassForm(Model.Client);
  ASSERT_NE(nullptr, form);
  Select(form, {100, 100});
  EXPECT_TRUE(Offered(caCreateChainRel));
  // Counted before the call so that the comparison after the exception shows the form gained no
  // child.
  const int children = form->GetChildCount();
  EXPECT_THROW_MSG(Plugin()->Execute(caCreateChainRel), Exception, "Пока не реализовано");
  EXPECT_EQ(children, form->GetChildCount());
}

TEST_F(ConstructorTest, SuccessorLandsBesideTheFieldItWasMadeFrom) {
  TConstructForm* form = OpenClassForm(Model.Order);
  ASSERT_NE(nullptr, form);
  auto* client =
      AddField<TConstructRef>(form, Model.Order, Model.OrderClient, {40, 40, 140, 70});
  Select(client, Centre(client->Button()));
  EXPECT_TRUE(Offered(caCreateSuccessorClass));
  const int types = OMGlobal().TypeCount();
  // Queued before Execute, which opens the class dialog. The dialog's defaults are accepted, and
  // the type count afterwards must have grown by exactly one.
  Step([this] {
    auto* dialog = test::ModalFormOf<TOMClassCreateDialog>();
    ASSERT_NE(nullptr, dialog);
    Click(dialog->ButtonOk);
  });
  Plugin()->Execute(caCreateSuccessorClass);
  Run();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(types + 1, OMGlobal().TypeCount());
  const std::vector<TConstructRef*> refs = ChildrenOf<TConstructRef>(form);
  // The field the test added comes first and the one made by the command second, as children keep
  // the order in which they were added.
  ASSERT_EQ(2u, refs.size());
  TConstructRef* made = refs[1];
  EXPECT_EQ(form, made->ParentEntity());
  auto* control = dynamic_cast<plat::TControl*>(made->GetControl());
  ASSERT_NE(nullptr, control);
  // The position follows from the source field, not from the click at its button's centre. With
  // that field at {40, 40, 140, 70}, the new one stands 20 to the right of its left edge (40 + 20
  // = 60) and 30 below its bottom (70 + 30 = 100).
  EXPECT_EQ(60, control->Left());
  EXPECT_EQ(100, control->Top());
  TOMType* successor = made->ValueType();
  ASSERT_NE(nullptr, successor);
  // The field opens the new successor of the client.
  EXPECT_NE(Type(Model.Client), successor);
  EXPECT_EQ(Type(Model.Client), successor->PriorAncestor());
  // The command moves the selection from the source field to the form that holds both fields.
  EXPECT_EQ(form, Session()->Selection()->Selected());
}

// Each creating command run to OK on the client's form: the kind of field it puts at the click
// and what the field shows.
TEST_F(ConstructorTest, CreatingCommandsPutTheirFieldAtTheClick) {
  TConstructForm* form = OpenClassForm(Model.Client);
  ASSERT_NE(nullptr, form);
  struct TCase {
    int Action;
    TClass Field;
    bool Relation;
  };
  // The dialogs' defaults (a unique class name, the first target class) are taken as they are.
  const TCase cases[] = {
      {caCreateChild, &TConstructRef::ClassInfo(), true},
      {caCreateSingleRel, &TConstructRef::ClassInfo(), true},
  };
  int y = 20;
  for (const TCase& c : cases) {
    SCOPED_TRACE(ConstructActionInfos()[static_cast<std::size_t>(c.Action)].Name);
    // The point is converted from the client panel's coordinates, the ones in which the field's
    // Left and Top are checked below. The first pass clicks at (200, 20) and the second at (200,
    // 80).
    const plat::TPoint click = form->Window()->ClientPanel()->ClientToScreen({200, y});
    Select(form, click);
    ASSERT_TRUE(Offered(c.Action));
    const int children = form->GetChildCount();
    // The single relation needs two steps, and this one must be queued first: the target is chosen
    // while the dialog is open, and the common step after it presses OK.
    if (c.Action == caCreateSingleRel) {
      // The relation leads to the order.
      Step([this] {
        auto* dialog = test::ModalFormOf<TOMRelationCreateDialog>();
        ASSERT_NE(nullptr, dialog);
        Choose(dialog->TargetCombo(), Model.Order);
      });
    }
    Step([this] {
      auto* dialog = test::ModalFormOf<TKRPropDialog>();
      ASSERT_NE(nullptr, dialog);
      Click(dialog->ButtonOk);
    });
    Plugin()->Execute(c.Action);
    Run();
    EXPECT_FALSE(Script.Stalled);
    ASSERT_EQ(children + 1, form->GetChildCount());
    // The count taken before the command is also the index of the child it adds.
    auto* field = dynamic_cast<TConstructCustomField*>(form->GetChild(children));
    ASSERT_NE(nullptr, field);
    // Compares the exact class; a field of a class derived from the expected one would fail,
    // though a dynamic_cast would accept it.
    EXPECT_EQ(c.Field, &field->ClassType());
    TOMAttr* attr = field->Attr();
    ASSERT_NE(nullptr, attr);
    EXPECT_EQ(c.Relation, attr->IsRelation());
    if (c.Action == caCreateSingleRel) {
      ASSERT_NE(nullptr, attr->ValueType);
      EXPECT_EQ(Model.Order, attr->ValueType->ID);
    }
    auto* control = dynamic_cast<plat::TControl*>(field->GetControl());
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(200, control->Left());
    EXPECT_EQ(y, control->Top());
    // Moves the next click down so that the second field does not start at the first one's
    // position.
    y += 60;
  }
}

TEST_F(ConstructorTest, CreateClassOnTheDesktopGivesAClassButton) {
  auto* desktop = new TConstructDesktop(Session());
  desktop->SetSession(Session());
  // The desktop is built by hand and given the superclass as its type, so it offers a new class
  // but not a new attribute.
  desktop->SetTypeAddr(std::make_unique<TOMTypeAddr>(30));
  desktop->BuildView();
  desktop->ShowView();
  Run();
  ASSERT_NE(nullptr, desktop->Panel());
  Select(desktop, desktop->Panel()->ClientToScreen({120, 80}));
  EXPECT_TRUE(Offered(caCreateClass));
  EXPECT_FALSE(Offered(caCreateAttr));
  const int children = desktop->GetChildCount();
  Step([this] {
    auto* dialog = test::ModalFormOf<TOMClassCreateDialog>();
    ASSERT_NE(nullptr, dialog);
    Click(dialog->ButtonOk);
  });
  Plugin()->Execute(caCreateClass);
  Run();
  EXPECT_FALSE(Script.Stalled);
  // The class button, then its caption label.
  ASSERT_EQ(children + 2, desktop->GetChildCount());
  // Two children were added, so the earlier count is the index of the button and the next index is
  // that of its label.
  auto* button = dynamic_cast<TConstructClass*>(desktop->GetChild(children));
  ASSERT_NE(nullptr, button);
  EXPECT_NE(nullptr, dynamic_cast<TDecorLabel*>(desktop->GetChild(children + 1)));
  TOMType* made = button->ValueType();
  ASSERT_NE(nullptr, made);
  EXPECT_TRUE(made->Type->IsUserClass());
  // The desktop goes with its fields and its shown panel (the session frees it so at logout).
  FreeEntity(desktop);
  Run();
}

TEST_F(ConstructorTest, CancelledDialogCreatesNothing) {
  TConstructForm* form = OpenClassForm(Model.Client);
  ASSERT_NE(nullptr, form);
  Select(form, form->Window()->ClientToScreen({100, 120}));
  const int children = form->GetChildCount();
  // An attribute, a relation and a class are tried in turn on the same selection. The count is
  // compared with the one taken before the loop, so something left behind by one command would
  // fail the later passes too.
  for (int index : {caCreateAttr, caCreateSingleRel, caCreateChild}) {
    // Queued anew on each pass, as each command opens a dialog of its own that has to be
    // cancelled.
    Step([] { test::EndModalForms(mrCancel); });
    Plugin()->Execute(index);
    Run();
    EXPECT_EQ(children, form->GetChildCount()) << index;
  }
}

}  // namespace
}  // namespace kr
