/*
 * Turns entities (types, attributes, forms, variables and sockets, given as addresses or as the
 * model's own objects) and data sources into icons and captions, then checks how these land on
 * controls and are found again in a tree. Pictures are compared as text: Describe flattens a
 * picture's frames, and DescribeAddr makes the expected text from an icon address, so a case
 * states which picture is wanted. Model supplies the ids and Global() resolves them. Tests that
 * change declarations close the update or reset the form caches before they look the result up.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/func_point.h"
#include "metadata/model/value_physics.h"
#include "om_fixture.h"
#include "platform/exception.h"
#include "runtime/omui/ds_display.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/containers.h"
#include "ui/controls/image_panel.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {
namespace {

// A data source as the display sees it.
class TFakeDataSource : public TObject, public TDataSourceDisplay {
 public:
  // A type id of 0 makes a source without a class, as "Ничей" in the icon test, which is then
  // drawn like a list source: "ds" under the "scroll" overlay.
  TFakeDataSource(std::string name, std::int32_t idt, bool list)
      : Name(std::move(name)), Class(idt), List(list) {}
  std::string DisplayName() const override { return Name; }
  // The pointer leads into this object, so it is good only while the source lives. It is not null
  // even for type id 0, so a missing class shows in the id and not in the pointer.
  const TOMTypeAddr* DisplayClassAddr() const override { return &Class; }
  bool IsList() const override { return List; }

  std::string Name;
  TOMTypeAddr Class;
  bool List;
};

// Each frame of a picture: store, name and placement; "nil" for no picture.
std::string Describe(const TKRImage* image) {
  // A missing picture gets a text of its own, so a case can expect it like any other value and the
  // code below may use the pointer.
  if (!image) return "nil";
  std::string text;
  for (int i = 0; i < image->FrameCount(); ++i) {
    // Frames are listed in their order in the picture, so a composed icon reads background first:
    // the order icon under a scroll ends in " | 2>scroll@400,400,1000,1000".
    const TImagePart* part = image->GetFrame(i);
    if (i > 0) text += " | ";
    const TKRImageSource& source = part->Source().Source;
    // Embedded pictures are reduced to one word, so two of them in the same place compare equal. A
    // picture from a store is told apart by its store index and name, as in "2>unit".
    text += source.Embedded ? std::string("embedded")
                            : std::to_string(source.StoreIndex) + ">" + source.Name;
    // The order is left, top, right, bottom: "@0,0,1000,1000" is the full frame of the embedded
    // icons below, "@400,400,1000,1000" an overlay kept to the lower right corner.
    text += 
            "@" + std::to_string(part->Left) + "," + std::to_string(part->Top) + "," +
            std::to_string(part->Right) + "," + std::to_string(part->Bottom);
  }
  return text;
}
// The 2 is the same number that stands before ">" in the overlays written out by hand, such as
// "2>scroll". The temporary picture lives until Describe has returned its text.
std::string DescribeAddr(std::string_view address) {
  return Describe(TKRImage::CreateFromAddr(address, 2).get());
}

class EntityDisplayTest : public test::OmTest {
 protected:
  template <class T>
  static std::unique_ptr<T> TextForm(std::unique_ptr<T> address, const std::string& text) {
    address->IsText = true;
    address->Text = text;
    return address;
  }
  // Null is a valid argument: it gives no picture, hence "nil". An object that is no entity raises
  // instead.
  std::string Icon(TObject* entity) { return Describe(EntityIcon(entity).get()); }
};

TEST_F(EntityDisplayTest, IconsOfAddressesEntitiesAndDataSources) {
  const auto& m = Model;
  // The text addresses carry ids that exist in the model and are still expected to show "help":
  // the IsText flag decides before the ids are looked at. The same class without the flag gives
  // the embedded picture.
  TOMTypeAddr textType(m.Client);
  textType.IsText = true;
  TOMAttrAddr textAttr(m.Client, m.Name, 0);
  textAttr.IsText = true;
  TOMFormAddrOld textOldForm(m.Client, 1);
  textOldForm.IsText = true;
  TOMFormAddr textForm(m.Client, CardForm);
  textForm.IsText = true;
  TOMTypeAddr client(m.Client), order(m.Order), number(14);
  // These are the two ends of one relation. Each expected icon starts with the icon of the class
  // at the other end, "classes" for the order and the embedded one for the client, and an overlay
  // tells the ends apart: "scroll" for the list, "ref16" for the reference.
  TOMAttrAddr name(m.Client, m.Name, 0), orders(m.Client, m.Orders, 0),
      orderClient(m.Order, m.OrderClient, 0);
  TOMFormAddr card(m.Client, CardForm), list(m.Client, ListForm), report(m.Client, ReportForm),
      desktop(m.Vip, VipDesktop);
  TOMVarAddr rate(1), counter(2), ref(3);
  // A source that is no list takes its class's icon under "object", while a list takes "ds" under
  // "scroll" whatever its class is.
  TFakeDataSource objects("Клиенты", m.Client, false), rows("Заказы", m.Order, true),
      none("Ничей", 0, true);
  // A plain attribute: its type's icon shrunk onto the "list" background.
  const std::string unitShrunk = DescribeAddr("list") + " | 2>unit@200,200,800,800";
  struct Case {
    TObject* entity;
    std::string expected;
  } cases[] = {
      {nullptr, "nil"},
      {&textType, DescribeAddr("classes:res>help")},
      {&textAttr, DescribeAddr("list:res>help")},
      {&textOldForm, DescribeAddr("form:res>help")},
      {&textForm, DescribeAddr("res>help")},
      {&client, "embedded@0,0,1000,1000"},
      {&order, DescribeAddr("classes")},
      {&number, DescribeAddr("unit")},
      {&Type(m.Store), DescribeAddr("classes")},
      {&name, unitShrunk},
      {&orders, DescribeAddr("classes") + " | 2>scroll@400,400,1000,1000"},
      {&orderClient, "embedded@0,0,1000,1000 | 2>ref16@400,400,1000,1000"},
      {&card, DescribeAddr("form:object")},
      {&list, DescribeAddr("form:list2")},
      {&report, DescribeAddr("list:object")},
      {&desktop, DescribeAddr("desktop:")},
      {&rate, DescribeAddr("globalvar")},
      {&counter, DescribeAddr("localvar")},
      {&ref, DescribeAddr("refvar")},
      {&objects, "embedded@0,0,1000,1000 | 2>object@400,400,1000,1000"},
      {&rows, DescribeAddr("ds") + " | 2>scroll@400,400,1000,1000"},
      {&none, DescribeAddr("ds") + " | 2>scroll@400,400,1000,1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(c.expected, Icon(c.entity));
  }
}

TEST_F(EntityDisplayTest, IconsRaiseForObjectsThatAreNoEntity) {
  TOMTypeAddr missing(9999);
  TOMDObjAddr object;
  TKRImage notAnEntity;
  // Three ways to fail with one message: an address whose type id is not in the model, an address
  // of a kind that has no icon, and an object that is no address at all. The list type is spelled
  // out because pointers of different types in bare braces give the loop no common type.
  for (TObject* entity : std::initializer_list<TObject*>{&missing, &object, &notAnEntity}) {
    EXPECT_THROW_MSG(EntityIcon(entity), plat::Exception, "Недопустимый тип сущности Ent");
  }
}

TEST_F(EntityDisplayTest, CaptionsOfAddressesEntitiesAndDataSources) {
  const auto& m = Model;
  TOMTypeAddr textType(m.Client);
  textType.IsText = true;
  textType.Text = "Клиент?";
  // Type id 9999 makes the icon raise, but its caption is the text "<Ошибка>". So a caption can be
  // asked for without handling an exception.
  TOMTypeAddr client(m.Client), missing(9999);
  // The address starts at the client although the attribute belongs to the order: the step through
  // Orders, element 2, leads there. The caption follows the same way, "Заказ (Заказы):2" for the
  // step and then "Сумма".
  TOMAttrAddr path(m.Client, m.Total, 0);
  path.AddStep(m.Orders, 2);
  // The card is shown by its own name. The list and the report get a caption made from their type,
  // kind and class, and the desktop form gets an empty one.
  TOMFormAddr card(m.Client, CardForm), list(m.Client, ListForm), report(m.Client, ReportForm),
      desktop(m.Vip, VipDesktop);
  TOMVarAddr rate(1), counter(2), ref(3), noVar(9);
  TFakeDataSource source("Клиенты", m.Client, false);
  TKRImage notAnEntity;
  struct Case {
    TObject* entity;
    const char* caption;
  } cases[] = {
      {nullptr, ""},
      {&textType, "Клиент?"},
      {&client, "Клиент"},
      {&Type(m.Order), "Заказ"},
      {&path, "Заказ (Заказы):2.Сумма"},
      {&Attr(m.Client, m.Orders), "Заказ (Заказы)"},
      {&card, "Карточка"},
      {&list, "Список класса \"Клиент\""},
      {&report, "Объектный отчет класса \"Клиент\""},
      {&desktop, ""},
      {&rate, "Курс"},
      {&counter, "Счетчик"},
      {&ref, "Курс"},
      {&source, "Клиенты"},
      {&missing, "<Ошибка>"},
      {&noVar, "<Ошибка>"},
      {&notAnEntity, "<Ошибка>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_TEXT_EQ(c.caption, EntityCaption(c.entity));
  }
}

TEST_F(EntityDisplayTest, FormCaptionsAndIconsByTypeAndKind) {
  struct Case {
    TFormType type;
    TFormKind kind;
    const char* caption;
    const char* icon;
  } cases[] = {
      {ftClass, fkObject, "Объект класса \"Клиент\"", "form:object"},
      {ftClass, fkList, "Список класса \"Клиент\"", "form:list2"},
      {ftClass, fkNone, "", ""},
      {ftReport, fkObject, "Объектный отчет класса \"Клиент\"", "list:object"},
      {ftReport, fkList, "Списковый отчет класса \"Клиент\"", "list:list2"},
      {ftDesktop, fkObject, "", "desktop:"},
      {ftDesktop, fkNone, "", "desktop:"},
      {ftConstructDesktop, fkList, "", "desktop:classes"},
      {ftConstruct, fkObject, "Конструкторская форма \"Клиент\"", "form:classes"},
      {ftConstruct, fkList, "Конструкторская форма \"Клиент\"", "form:classes"},
      {ftConstruct, fkNone, "", "form:classes"},
      {ftFolder, fkObject, "Объектная папка класса \"Клиент\"", "folder:"},
      {ftFolder, fkList, "Списковая папка класса \"Клиент\"", "folder:"},
      {ftNone, fkObject, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.kind);
    // A new declaration for each case keeps the name set at the end of one round from hiding the
    // made-up caption of the next.
    TFormDecl decl;
    decl.FormType = c.type;
    decl.FormKind = c.kind;
    EXPECT_TEXT_EQ(c.caption, FormCaption(Model.Client, decl));
    EXPECT_EQ(c.icon, FormIconAddr(decl));
    // An empty icon address has to give no picture at all, so it is compared with "nil" and not
    // with a picture made from an empty address.
    EXPECT_EQ(*c.icon ? DescribeAddr(c.icon) : "nil", Describe(FormIcon(decl).get()));
    // A name wins over type and kind, even where the caption was empty before, as for ftNone.
    decl.Name = "Своя";
    EXPECT_TEXT_EQ("Своя", FormCaption(Model.Client, decl));
  }
}

TEST_F(EntityDisplayTest, ShowEntityOnControlFillsImagePanelsAndTreeItems) {
  const auto& m = Model;
  TKRImagePanel panel;
  TOMType& client = Type(m.Client);
  ShowEntityOnControl(&panel, &client, kShowIcon | kShowCaption | kShowAddr | kShowNumber);
  EXPECT_EQ(Icon(&client), Describe(panel.Image().Image()));
  EXPECT_TEXT_EQ(std::to_string(m.Client) + ". Клиент", panel.Text().Text());
  TOMAddr* held = ControlEntityAddr(&panel);
  ASSERT_NE(nullptr, held);
  EXPECT_NE(&client.GetAddr(), held) << "the control keeps a copy";
  // The copy is compared by value: it is another object than the client's own address but names
  // the same type.
  EXPECT_TRUE(held->IsEqualTo(TOMTypeAddr(m.Client)));

  // Numbered captions: an attribute's own id, an address's type id, nothing for others.
  TKRTree tree;
  auto* item = new TKRTreeItem(&tree);
  struct Case {
    TObject* entity;
    std::string caption;
  } cases[] = {
      {&Attr(m.Client, m.Name), std::to_string(m.Name) + ". Имя"},
      {new TOMAttrAddr(m.Client, m.Name, 0), std::to_string(m.Client) + ". Имя"},
      {new TOMVarAddr(1), "Курс"},
  };
  for (const Case& c : cases) {
    ShowEntityOnControl(item, c.entity, kShowCaption | kShowNumber | kShowAddr);
    EXPECT_TEXT_EQ(c.caption, item->Text());
    ASSERT_NE(nullptr, ControlEntityAddr(item));
    // Entities belong to the model, so only the addresses made with new are freed here. The item
    // has to hold a copy by then, because the object it was given is gone before the next round.
    if (!dynamic_cast<TOMEntity*>(c.entity)) delete c.entity;
  }
  // With the icon flag alone the picture goes to the item's image container, which is where a tree
  // item keeps what a panel keeps in Image().
  ShowEntityOnControl(item, &client, kShowIcon);
  EXPECT_EQ(Icon(&client), Describe(item->GetImageContainer()->Image()));

  // A data source is pointed at, not copied.
  TFakeDataSource source("Клиенты", m.Client, false);
  // The panel still holds the client's address from above. Showing a source has to drop it, or the
  // panel would answer with an entity it no longer shows.
  ShowEntityOnControl(&panel, &source, kShowAddr | kShowCaption);
  EXPECT_EQ(nullptr, panel.DataObject());
  EXPECT_EQ(nullptr, ControlEntityAddr(&panel));
  // The source has two bases, so a pointer to it and a pointer to its TDataSourceDisplay part may
  // differ. Tag holds the latter, and both sides must use that type for the comparison to mean
  // anything.
  EXPECT_EQ(static_cast<TDataSourceDisplay*>(&source),
            reinterpret_cast<TDataSourceDisplay*>(panel.Tag));
  EXPECT_TEXT_EQ("Клиенты", panel.Text().Text());
}

TEST_F(EntityDisplayTest, ShowEntityOnControlRaisesForOtherControlsAndObjects) {
  TKRCustomPanel plain;
  TOMType& client = Type(Model.Client);
  // A plain panel has no place for an icon or a caption, so each flag alone must raise, with the
  // same message for both.
  for (std::uint8_t flag : {kShowIcon, kShowCaption}) {
    EXPECT_THROW_MSG(ShowEntityOnControl(&plain, &client, flag), plat::Exception,
                     "Компонент не имеет иконки");
  }
  // Any panel keeps an address.
  ShowEntityOnControl(&plain, &client, kShowAddr);
  EXPECT_NE(nullptr, ControlEntityAddr(&plain));
  TKRImagePanel panel;
  TKRImage notAnEntity;
  EXPECT_THROW_MSG(ShowEntityOnControl(&panel, &notAnEntity, kShowAddr), plat::Exception,
                   "Недопустимый тип сущности Ent");
  // The refused object leaves nothing behind: the panel has no address after the exception. A null
  // control is a valid question too and gives null.
  EXPECT_EQ(nullptr, ControlEntityAddr(&panel));
  EXPECT_EQ(nullptr, ControlEntityAddr(nullptr));
}

// Depth first, each item before its children; an attribute address and a type address with the
// same type id are different entities.
TEST_F(EntityDisplayTest, FindEntityTreeItemSearchesDepthFirst) {
  const auto& m = Model;
  TKRTree tree;
  auto* first = new TKRTreeItem(&tree);
  auto* nested = new TKRTreeItem(first);
  auto* deeper = new TKRTreeItem(nested);
  auto* second = new TKRTreeItem(&tree);
  auto* again = new TKRTreeItem(&tree);
  TOMAttrAddr name(m.Client, m.Name, 0);
  // The visiting order is first, nested, deeper, second, again. The client's type sits on "deeper"
  // and on "second", so a search level by level would return "second" and fail the first check
  // below.
  ShowEntityOnControl(first, &Type(m.Order), kShowAddr);
  ShowEntityOnControl(nested, &name, kShowAddr);
  ShowEntityOnControl(deeper, &Type(m.Client), kShowAddr);
  ShowEntityOnControl(second, &Type(m.Client), kShowAddr);
  ShowEntityOnControl(again, &Attr(m.Client, m.Name), kShowAddr);
  EXPECT_EQ(deeper, FindEntityTreeItem(tree, &Type(m.Client)));
  TOMTypeAddr client(m.Client);
  EXPECT_EQ(deeper, FindEntityTreeItem(tree, &client));
  // The item was given an address and is sought by the entity; the match is on what they name.
  // "again" holds the same attribute but comes later.
  EXPECT_EQ(nested, FindEntityTreeItem(tree, &Attr(m.Client, m.Name)));
  TOMTypeAddr store(m.Store);
  EXPECT_EQ(nullptr, FindEntityTreeItem(tree, &store));
  TKRImage notAnEntity;
  EXPECT_THROW_MSG(FindEntityTreeItem(tree, &notAnEntity), plat::Exception,
                   "Неизвестный тип сущности");
  TKRTree empty;
  EXPECT_EQ(nullptr, FindEntityTreeItem(empty, &client));
}

TEST_F(EntityDisplayTest, FormsOfAClassAreFoundDefaultedAndCreated) {
  const auto& m = Model;
  const TOMTypeAddr client(m.Client), vip(m.Vip), order(m.Order);
  // The deleted "Старая" (made first) is passed over.
  EXPECT_EQ(&Form(m.Client, CardForm), FindTypeForm(client, ftNone, fkNone));
  // ftNone and fkNone mean that type or kind does not matter: with both the card is found, with
  // fkList the list form, and with ftReport alone the report.
  EXPECT_EQ(&Form(m.Client, ListForm), FindTypeForm(client, ftNone, fkList));
  EXPECT_EQ(&Form(m.Client, ReportForm), FindTypeForm(client, ftReport, fkNone));
  EXPECT_EQ(nullptr, FindTypeForm(client, ftFolder, fkNone));
  EXPECT_EQ(nullptr, FindTypeForm(order, ftNone, fkNone));
  EXPECT_EQ(&Form(m.Vip, VipDesktop), FindTypeForm(vip, ftDesktop, fkNone));

  // Without declared defaults: the first class form of the purpose's kind.
  struct Case {
    // Purposes 0 and 1 want an object form, 2 and 3 a list form. For 4, 5 and the out-of-range -1
    // there is nothing to fall back to.
    int purpose;
    const TGUID* form;
  } fallback[] = {{0, &CardForm}, {1, &CardForm}, {2, &ListForm}, {3, &ListForm},
                  {4, nullptr},   {5, nullptr},   {-1, nullptr}};
  for (const Case& c : fallback) {
    SCOPED_TRACE(c.purpose);
    TOMForm* found = DefaultTypeForm(client, c.purpose);
    EXPECT_EQ(c.form ? &Form(m.Client, *c.form) : nullptr, found);
  }
  // A default declared for the ancestor serves the descendant through its inherited form.
  TTypeModifier declared(Global(), client);
  // The modify form answers purpose 1 and the select form purpose 3. Both differ from the
  // fallbacks above (card for 1, list for 3), so the checks show that the declared defaults come
  // first.
  declared.Decl->ModifyFormGUID = ReportForm;
  declared.Decl->SelectFormGUID = CardForm;
  declared.Apply();
  // The lookups above ran before the change, so the form caches are reset to make the next ones
  // see the new defaults.
  Global().ResetFormCaches();
  EXPECT_EQ(&Form(m.Client, ReportForm), DefaultTypeForm(client, 1));
  // The result is the descendant's own form object with the same GUID, not the client's.
  EXPECT_EQ(&Form(m.Vip, ReportForm), DefaultTypeForm(vip, 1));
  EXPECT_EQ(&Form(m.Vip, CardForm), DefaultTypeForm(vip, 3));
  EXPECT_EQ(nullptr, DefaultTypeForm(vip, 4));
  EXPECT_EQ(nullptr, DefaultTypeForm(order, 0));

  std::unique_ptr<TOMFormAddr> made = CreateTypeForm(Type(m.Order), "Папка", ftFolder, fkList);
  ASSERT_NE(nullptr, made);
  Global().ResetFormCaches();
  TOMForm* folder = FindTypeForm(order, ftFolder, fkList);
  ASSERT_NE(nullptr, folder);
  EXPECT_TRUE(folder->FormAddr()->IsEqualTo(*made));
  EXPECT_TEXT_EQ("Папка", EntityCaption(folder));
}

TEST_F(EntityDisplayTest, AtomClassKindsAndResultPhysics) {
  // Strings are 1, numbers 2, and dates, times and events share 3. The base value class and a null
  // class both give 0.
  struct Kind {
    const TClassInfo* atomClass;
    int kind;
  } kinds[] = {{&TAtomString::ClassInfo(), 1}, {&TAtomFloat::ClassInfo(), 2},
               {&TAtomDate::ClassInfo(), 3},   {&TAtomTime::ClassInfo(), 3},
               {&TAtomEvent::ClassInfo(), 3},  {&TAtomValue::ClassInfo(), 0},
               {nullptr, 0}};
  for (const Kind& k : kinds) EXPECT_EQ(k.kind, AtomClassKind(k.atomClass));
  TType number;
  // The kind is read from the type's cached atom class, so setting that one field is enough and no
  // declared type is needed.
  number.Cached.AtomClass = &TAtomFloat::ClassInfo();
  EXPECT_EQ(2, TypeAtomClassKind(&number));
  EXPECT_EQ(0, TypeAtomClassKind(nullptr));

  // A set flag takes something away: 0x80 clears the first argument, 0x20 the second, and 0x08
  // turns the interval into a simple value. 0xA8 is the sum of the three, so it yields (0, 0,
  // vmInside, vcSimple).
  struct Phys {
    std::uint8_t flags;
    std::uint8_t phys;
  } physics[] = {
      {0x00, MakeValPhys(1, 1, vmInside, vcInterval)},
      {0x80, MakeValPhys(0, 1, vmInside, vcInterval)},
      {0x20, MakeValPhys(1, 0, vmInside, vcInterval)},
      {0x08, MakeValPhys(1, 1, vmInside, vcSimple)},
      {0xA8, MakeValPhys(0, 0, vmInside, vcSimple)},
  };
  for (const Phys& p : physics) EXPECT_EQ(p.phys, ResultPhysFromFlags(p.flags)) << int(p.flags);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// A connection's socket shows the route it reads along, after the connection's activity (the
// constructor makes a half-active connection of this kind inactive, so two cases).
TEST_F(EntityDisplayTest, RouteSocketsShowTheirActivityAndRoute) {
  const auto& m = Model;
  struct Case {
    std::uint8_t activity;
    const char* prefix;
  } cases[] = {{0, "активный| "}, {2, "неактивный| "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    Global().BeginUpdate();
    // The prefix is made part of the attribute's name, so the two rounds give the class two
    // differently named attributes and each connection gets a target of its own.
    const std::int32_t code = Model.mc->CreateAttr(m.Client, std::string("Код") + c.prefix, 0, 0,
                                                   {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    const TSocketPlace place = Model.mc->CreateConnection(c.activity, m.Client, fkCalc, nullptr,
                                                          nullptr, 0, 0, 0, m.Name, 0, 1, 0, code);
    Global().EndUpdate();
    TOMSocketAddr address(place.IDT, place.IDA, place.IDS);
    TOMSocket* socket = Global().SocketByAddr(address);
    ASSERT_NE(nullptr, socket);
    // Icon and caption depend on the socket's kind, so the kind is settled before they are
    // checked.
    ASSERT_EQ(0, socket->Socket->Kind);
    EXPECT_EQ(DescribeAddr("move_left"), Icon(&address));
    const std::string caption = EntityCaption(&address);
    // Only the start is compared exactly. The rest is the route, of which the test asks just that
    // it mentions "Имя", the attribute the connection reads.
    EXPECT_TEXT_EQ(c.prefix, caption.substr(0, std::string(c.prefix).size()));
    EXPECT_NE(std::string::npos, caption.find("Имя")) << caption;
  }
}

// A value-source socket whose yielded type cannot be told shows the constant icon and its
// source functional's text (none here); an outgoing route socket has no connection and shows
// its route without raising; other socket kinds show nothing.
TEST_F(EntityDisplayTest, ConstantAndOtherSockets) {
  const auto& m = Model;
  struct Case {
    std::uint8_t kind, vector;
    std::string icon;
  } cases[] = {{skConstant, svIn, DescribeAddr("const")},
               {skMain, svOut, DescribeAddr("move_left")},
               {skParam, svIn, "nil"},
               {skTrpGet, svOut, "nil"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    Global().BeginUpdate();
    // The socket record is written directly, not through CreateConnection, so no connection stands
    // behind it. Kind and vector vary between the cases; the functional kind and the parameter
    // number stay the same.
    TSocket record;
    record.Kind = c.kind;
    record.Vector = c.vector;
    record.FuncKind = fkCalc;
    record.ParamNo = 1;
    const std::int32_t ids = Model.mc->WriteNewSocket(m.Client, m.Name, record);
    Global().EndUpdate();
    TOMSocketAddr address(m.Client, m.Name, ids);
    TOMSocket* socket = Global().SocketByAddr(address);
    ASSERT_NE(nullptr, socket);
    EXPECT_EQ(nullptr, SocketSourceType(*socket));
    EXPECT_EQ(c.icon, Icon(&address));
    // The skMain caption is its route, which is not pinned here. For that kind the test asks only
    // that making the caption does not raise.
    if (c.kind != skMain) EXPECT_TEXT_EQ("", EntityCaption(&address));
    EXPECT_NO_THROW(EntityCaption(&address));
  }
}

}  // namespace
}  // namespace kr
