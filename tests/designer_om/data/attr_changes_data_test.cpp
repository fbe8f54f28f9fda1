// Attribute changes of the designer against objects made before them: a created attribute reads
// empty and takes values, a deleted one's name comes back as a new, empty attribute, merged and
// raised attributes keep what the objects hold, and a changed value physics never makes a stored
// value unreadable.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "designer_om/attributes/attr_create_dialog.h"
#include "foundation/registry/registry.h"
#include "metadata/addr/om_addr.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/model/decl_address.h"
#include "om_data_fixture.h"
#include "platform/gui/keys.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_tree_managers.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr::test {
namespace {

class AttrChangesDataTest : public OmDesignerDataTest {
 protected:
  void SetUp() override {
    OmDesignerDataTest::SetUp();
    if (HasFatalFailure()) return;
    if (!IsRegistryOpen()) {
      ASSERT_TRUE(OpenRegistryFile(Path("dialogs.krr"), 0));
      OwnRegistry = true;
    }
  }
  void TearDown() override {
    if (OwnRegistry) CloseRegistryFile();
    OmDesignerDataTest::TearDown();
  }

  // The attribute made through the creation dialog: the name typed, the type and the structure
  // chosen, OK pressed. Its IDA (0 when none was made).
  std::int32_t CreateThroughDialog(std::int32_t owner, const std::string& name,
                                   std::int32_t valueType, int structure) {
    auto dialog = std::make_unique<TOMAttrCreateDialog>();
    dialog->SetParent(Desktop.get());
    dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(owner));
    TKREdit* edit = dialog->NameEdit();
    Script.Steps.push_back([edit] { edit->SetFocus(); });
    Script.Steps.push_back([this, name] {
      Backend->TypeText(Utf8(name));
      Backend->Key(plat::VK_TAB);
    });
    Script.Steps.push_back([valueType, structure] {
      auto* running = ModalFormOf<TOMAttrCreateDialog>();
      ASSERT_NE(nullptr, running);
      const TOMTypeAddr address(valueType);
      running->TypeCombo()->SetSelectedType(&address);
      running->StructureCombo()->SelectByData(structure);
    });
    Script.Steps.push_back([this] {
      plat::TControl* ok = ModalFormOf<TOMAttrCreateDialog>()->ButtonOk;
      Backend->Click(ok->ClientToScreen({5, 5}));
    });
    if (!dialog->Execute() || !dialog->CreatedAttr()) return 0;
    EXPECT_EQ(owner, dialog->CreatedAttr()->IDT);
    return dialog->CreatedAttr()->IDA;
  }

  void Alter(const std::function<void()>& change) { MC().Alter(change); }

  bool OwnRegistry = false;
};

// Objects made before the attribute read it as empty (a descendant's object too) and then keep
// what is written to them.
TEST_F(AttrChangesDataTest, ACreatedAttributeReadsEmptyOnOldObjectsAndTakesValues) {
  const std::int32_t text = StandardTypeIDT("строка");
  const std::int32_t number = StandardTypeIDT("Число");
  struct TCase {
    const char* Name;
    std::int32_t Owner, Type;
    int Structure;
    std::vector<TObjId> Objects;
    std::uint32_t Element;
    const char* Written;
  };
  const TCase cases[] = {
      {"a string of the class", Model.Client, text, avsSingle,
       {Objects.Ivanov, Objects.Sidorov}, 0, "заметка"},
      {"a number of the descendant", Model.Vip, number, avsSingle, {Objects.Sidorov}, 0, "42"},
      {"an array of numbers", Model.Order, number, avsArray, Objects.IvanovOrders, 1, "3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::int32_t ida = CreateThroughDialog(c.Owner, "Новый", c.Type, c.Structure);
    ASSERT_NE(0, ida);
    for (TObjId id : c.Objects) {
      EXPECT_TRUE(IsEmpty(id, ida, c.Element));
      EXPECT_EQ("", Read(id, ida, c.Element));
    }
    for (TObjId id : c.Objects) {
      if (c.Type == text)
        SetText(id, ida, c.Written, c.Element);
      else
        SetNumber(id, ida, std::stold(c.Written), c.Element);
    }
    for (TObjId id : c.Objects) EXPECT_TEXT_EQ(c.Written, Read(id, ida, c.Element));
    // What the objects held before is untouched.
    EXPECT_TEXT_EQ("Иванов", Read(Objects.Ivanov, Model.Name));
  }
}

// A deleted attribute leaves the class, its descendant's too, and a new attribute of the same
// name is a new attribute: empty on the objects that held the old one's values.
TEST_F(AttrChangesDataTest, ADeletedAttributesNameComesBackEmpty) {
  SetText(Objects.Ivanov, Model.Dotted, "А-1");
  SetText(Objects.Sidorov, Model.Dotted, "Б-2");
  ASSERT_TEXT_EQ("А-1", Read(Objects.Ivanov, Model.Dotted));
  Alter([&] { MC().DeleteAttr(Model.Client, Model.Dotted); });
  EXPECT_TRUE(DeclAttr(Model.Client, Model.Dotted).Deleted);
  EXPECT_TRUE(DeclAttr(Model.Vip, Model.Dotted).Deleted);

  const std::int32_t again =
      CreateThroughDialog(Model.Client, "Код.Раздел", StandardTypeIDT("строка"), avsSingle);
  ASSERT_NE(0, again);
  EXPECT_NE(Model.Dotted, again);
  EXPECT_TEXT_EQ("Код.Раздел", DeclAttr(Model.Client, again).Name);
  for (TObjId id : {Objects.Ivanov, Objects.Sidorov}) {
    EXPECT_TRUE(IsEmpty(id, again));
    EXPECT_EQ("", Read(id, again));
  }
  SetText(Objects.Ivanov, again, "В-3");
  EXPECT_TEXT_EQ("В-3", Read(Objects.Ivanov, again));
  EXPECT_EQ("", Read(Objects.Sidorov, again));
}

// Merging two attributes of the two ancestors of a class, and raising an attribute into its
// ancestor, move their IDAs: every object reads what it held under the attribute's new IDA.
TEST_F(AttrChangesDataTest, MergeAndRaiseKeepTheStoredValues) {
  // "Агент" derives from "Поставщик"; "Партнер" becomes its second ancestor below.
  std::int32_t supplier = 0, partner = 0, agent = 0, contact = 0, address = 0;
  Alter([&] {
    supplier = MC().CreateType("Поставщик", tkClass, 31)->IDT;
    partner = MC().CreateType("Партнер", tkClass, 31)->IDT;
    contact = MC().CreateAttr(supplier, "Контакт", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    address = MC().CreateAttr(partner, "Адрес", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    agent = MC().CreateType("Агент", tkClass, supplier)->IDT;
  });
  ASSERT_EQ(contact, address) << "the two families number alike";
  const TObjId ofSupplier = NewObject(supplier), ofPartner = NewObject(partner),
               ofAgent = NewObject(agent);
  SetText(ofSupplier, contact, "тел. 1");
  SetText(ofPartner, address, "ул. 2");
  SetText(ofAgent, contact, "тел. 3");
  const auto ida = [this](std::int32_t idt, const char* name) {
    const TAttr* attr = DeclType(idt).AttrByName(name);
    return attr ? attr->IDA : 0;
  };

  Alter([&] { MC().AddAncestor(agent, partner); });
  const std::int32_t moved = ida(supplier, "Контакт");
  ASSERT_NE(contact, moved) << "the supplier's family made room";
  EXPECT_TEXT_EQ("тел. 1", Read(ofSupplier, moved));
  EXPECT_TEXT_EQ("тел. 3", Read(ofAgent, moved));
  EXPECT_TEXT_EQ("ул. 2", Read(ofPartner, address));

  std::string message;
  ASSERT_TRUE(MC().CanMergeAttrs(agent, moved, message, address)) << Utf8(message);
  Alter([&] { MC().MergeAttrs(agent, moved, address); });
  const std::int32_t merged = ida(supplier, "Контакт");
  EXPECT_EQ(merged, ida(partner, "Адрес")) << "merged attributes share their IDA";
  EXPECT_NE(moved, merged);
  EXPECT_TEXT_EQ("тел. 1", Read(ofSupplier, merged));
  EXPECT_TEXT_EQ("ул. 2", Read(ofPartner, merged));

  // "Скидка" of the VIP client raised into "Клиент": the VIP object keeps it, the plain client
  // reads it empty; "Предмет" of the textbook and "Автор" of the book likewise.
  const TObjId textbook = NewObject(Textbook);
  SetText(textbook, TextbookSubject, "Физика");
  struct TCase {
    const char* Name;
    std::int32_t Owner, Ida, Ancestor;
    TObjId Holder, Other;
    const char* Held;
  };
  const TCase cases[] = {
      {"into the client", Model.Vip, Model.Discount, Model.Client, Objects.Sidorov,
       Objects.Ivanov, "10"},
      {"into the book", Textbook, TextbookSubject, Book, textbook, Objects.Book, "Физика"},
      {"into the goods", Book, BookAuthor, Goods, Objects.Book, Objects.Disc, "Толстой"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = DeclAttr(c.Owner, c.Ida).Name;
    ASSERT_TRUE(MC().CanLiftAttr(c.Owner, c.Ida, message, c.Ancestor)) << Utf8(message);
    Alter([&] { MC().LiftAttr(c.Owner, c.Ida, c.Ancestor); });
    const TAttr* raised = DeclType(c.Ancestor).AttrByName(name);
    ASSERT_TRUE(raised);
    EXPECT_TEXT_EQ(c.Held, Read(c.Holder, raised->IDA));
    EXPECT_EQ("", Read(c.Other, raised->IDA));
  }
}

// A new physics of an existing attribute (the designer is warned, the metadata takes it): an
// object whose stored value no longer fits reads the attribute as empty, and takes a value of
// the new physics.
TEST_F(AttrChangesDataTest, AStoredValueThatNoLongerFitsThePhysicsReadsEmpty) {
  struct TCase {
    const char* Name;
    std::int32_t Owner, Ida;
    std::uint8_t Physic;
    std::int32_t Elements;
    TObjId Object;
  };
  const TCase cases[] = {
      {"a single number becomes an array", Model.Client, Limit, PhysArray, 2, Objects.Ivanov},
      {"an array of numbers becomes single", Model.Client, Model.Marks, PhysSingle, 0,
       Objects.Ivanov},
      {"a single number becomes a list", Model.Order, Model.Total, PhysInnerList, 0,
       Objects.IvanovOrders[0]},
      {"a single number becomes an interval", Model.Vip, Model.Discount, PhysInterval, 0,
       Objects.Sidorov},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Alter([&] {
      TVAttr attr(&MC(), true, std::make_unique<TAttrAddr>(c.Owner, c.Ida));
      attr.Props->Physic = c.Physic;
      attr.Props->ElementCount = c.Elements;
      attr.Save();
    });
    ASSERT_EQ(c.Physic, DeclAttr(c.Owner, c.Ida).Physic);
    // An array is read by its elements; a list holds no elements.
    if (c.Physic == PhysArray) {
      for (std::uint32_t element : {1u, 2u}) {
        EXPECT_TRUE(IsEmpty(c.Object, c.Ida, element));
        EXPECT_EQ("", Read(c.Object, c.Ida, element));
      }
    } else if (c.Physic == PhysInnerList) {
      TReadBlock block(Engine());
      EXPECT_EQ(0, ReadObjListCountByID(c.Object, c.Ida, 0));
    } else {
      EXPECT_TRUE(IsEmpty(c.Object, c.Ida));
      EXPECT_EQ("", Read(c.Object, c.Ida));
    }
  }
  // The other attributes of the objects read as before.
  EXPECT_TEXT_EQ("Иванов", Read(Objects.Ivanov, Model.Name));
  EXPECT_TEXT_EQ("Сидоров", Read(Objects.Sidorov, Model.Name));
}

}  // namespace
}  // namespace kr::test
