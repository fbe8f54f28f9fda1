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
#include "designer_fixture.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "support/text_print.h"

namespace kr {
namespace {

class ConstructorTest : public test::DesignerTest {
 protected:
  ConstructorTest() {
    ExtendModel = [this](TMetaConstructor& mc) {
      TDeclaration& decl = *mc.GetDeclaration();
      TType* group = decl.TypeByIDT(Model.Group);
      GroupInternal = mc.CreateRelationEnd(group, 0, 0, 0, 0, 1, 0, 7, "Вложенные", "Внешняя",
                                           group)->IDA;
      // A mount point as newer models mark one: an attribute with the mount-point option.
      TAttr* mount = mc.CreateAttr(Model.Order, "MountPoint", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                   10);
      mount->SetOption(aoMountPoint, true);
      OrderMount = mount->IDA;
    };
  }

  TOMType* Type(std::int32_t idt) {
    TOMType* type = OMGlobal().TypeByIDT(idt);
    EXPECT_NE(nullptr, type) << idt;
    return type;
  }
  TOMAttr* Attr(std::int32_t idt, std::int32_t ida) {
    TOMType* type = Type(idt);
    TOMAttr* attr = type ? type->AttrByIDA(ida) : nullptr;
    EXPECT_NE(nullptr, attr) << idt << "." << ida;
    return attr;
  }

  std::int32_t GroupInternal = 0, OrderMount = 0;
};

TEST_F(ConstructorTest, ActionTableHasNineteenCommandsOfTheConstructorMenu) {
  const auto& infos = ConstructActionInfos();
  ASSERT_EQ(19u, infos.size());
  EXPECT_STREQ("CreateAttr", infos[caCreateAttr].Name);
  EXPECT_TEXT_EQ("Создание внутреннего отношения", infos[caCreateInternalRel].Caption);
  EXPECT_EQ(7, infos[caCreateInternalRel].RelKind);
  EXPECT_EQ(4, infos[caCreateOne2OneRel].RelKind);
  EXPECT_EQ(-1, infos[caCreateChainRel].RelKind);
  EXPECT_EQ(2, infos[caCreateSuccessorClass].ClassAction);
  EXPECT_EQ(7, infos[caCreateChild2].ClassAction);
  EXPECT_TEXT_EQ("Разместить...", infos[caPlaceConstruct].Caption);
}

// One offering case: the entity kind, its class, a field's attribute (0: none), whether the place
// has unplaced attributes and the selection can be deleted; what must be offered.
struct TOfferCase {
  const char* Name;
  TConstructPlaceKind Kind;
  int Class;  // 0 none, 1 superclass, 2 client, 3 group, 4 order, 5 the string type
  int Field;  // 0 none, 1 client's name, 2 order's client, 3 client's superobject link
  bool Unplaced;
  bool Deletable;
  std::vector<const char*> Offered;  // action names; "Visual", "Delete" and "Panel" for the
                                     // standard ones
};

TEST_F(ConstructorTest, OffersCommandsByEntityKindAndClass) {
  using K = TConstructPlaceKind;
  const std::vector<const char*> classCommands = {
      "CreateAttr",      "CreateAnalytic",      "CreateChild",       "CreateChild2",
      "CreateSingleRel", "CreateTransRel",      "CreateEnumRel",     "CreateEmbeddingRel",
      "CreateAccordanceRel"};
  auto with = [&](std::vector<const char*> names, std::initializer_list<const char*> more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
  };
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
    const std::int32_t ids[] = {0, 30, Model.Client, Model.Group, Model.Order, 10};
    input.PlaceType = c.Class ? Type(ids[c.Class]) : nullptr;
    if (c.Field == 1) input.FieldAttr = Attr(Model.Client, Model.ClientName);
    if (c.Field == 2) input.FieldAttr = Attr(Model.Order, Model.OrderClient);
    if (c.Field == 3) input.FieldAttr = Type(Model.Client)->SuperObjectAttr();
    input.HasUnplaced = c.Unplaced;
    input.AllDeletable = c.Deletable;
    const TConstructOffer offer = ConstructOfferings(input);
    std::vector<std::string> offered;
    if (offer.VisualProps) offered.push_back("Visual");
    if (offer.Delete) offered.push_back("Delete");
    if (offer.CreatePanel) offered.push_back("Panel");
    for (int i = 0; i < kConstructActionCount; ++i) {
      if (offer.Actions[static_cast<std::size_t>(i)]) {
        offered.push_back(ConstructActionInfos()[static_cast<std::size_t>(i)].Name);
      }
    }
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
  for (std::int32_t ida : {Model.ClientName, Model.ClientPhoto, Model.ClientOrders}) {
    placed.AddValue(std::make_unique<TOMAttrAddr>(Model.Client, ida, 0));
  }
  EXPECT_EQ(nullptr, TPlaceAnalyzer::FirstUnplacedAttr(*client, placed));
  // The fields the successor's form took over from the client's name the client; only the
  // successor's own attribute is left.
  TOMAttr* left = TPlaceAnalyzer::FirstUnplacedAttr(*vip, placed);
  ASSERT_NE(nullptr, left);
  EXPECT_EQ(Model.VipDiscount, left->ID);
  placed.AddValue(std::make_unique<TOMAttrAddr>(Model.Vip, Model.VipDiscount, 0));
  EXPECT_EQ(nullptr, TPlaceAnalyzer::FirstUnplacedAttr(*vip, placed));
  // Addresses in text form or of other attributes place nothing.
  TValueList other;
  auto text = std::make_unique<TOMAttrAddr>(Model.Client, Model.ClientName, 0);
  text->IsText = true;
  text->Text = "Клиент.Имя";
  other.AddValue(std::move(text));
  other.AddValue(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0));
  first = TPlaceAnalyzer::FirstUnplacedAttr(*client, other);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(Model.ClientName, first->ID);
}

}  // namespace
}  // namespace kr
