// Field tables: the order and uniqueness of a class's fields, copying class by class, and the
// generic property adapter. Saving and loading through the stored formats are tested with their
// codecs (the component saver, the transaction actions).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/published.h"
#include "support/text_print.h"

namespace kr::plat {

// A value object that a field owns; a copy clones it through CloneFieldValue beside it.
class TFtNote : public TObject {
 public:
  // The text is the note's whole state, so tests compare it to tell an original from its clone.
  explicit TFtNote(std::string text = {}) : Text(std::move(text)) {}
  std::string Text;
};
// Exists to be a TObject that is not a TFtNote: the typed access test hands one to the Note field
// and expects the cast to be refused.
class TFtOtherNote : public TObject {};

// The clone's text gains an apostrophe, so a test can tell that the value came through this
// function: "n" becomes "n'". A null note gives a null clone, which lets an unset field be copied
// as unset.
std::unique_ptr<TFtNote> CloneFieldValue(const TFtNote* note) {
  return note ? std::make_unique<TFtNote>(note->Text + "'") : nullptr;
}

namespace {

struct TFtRect {
  std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TFtBox : public TObject, public TFieldOwner {
 public:
  // The order here is the order the tests expect from the table. Color is bound to a getter and a
  // setter, the others straight to members. Scratch has no name, so it shows up as an empty string
  // in name lists, and NotCopied keeps CopyFields away from it. The three fields with a Property
  // are the ones the adapter test finds.
  KR_FIELDS(TFtBox, TFieldOwner,
            IntegerField<&TFtBox::Color, &TFtBox::SetColor>("Color")
                .Property({"3718E3D2CC1D4FA5AD8E9068F0A681BB", "Визуальные", "Цвет фона"}),
            BooleanField<&TFtBox::Transparent>("Transparent")
                .Property({"CE2D29AF832442C384A9ACD7DA542A68", "Визуальные", "Прозрачный фон"}),
            ByteField<&TFtBox::Sides>("Sides").Default(15).OmitDefault(),
            TextField<&TFtBox::Caption>("Caption")
                .Property({"0123456789abcdef0123456789ABCDEF", "Текст", "Заголовок"}),
            RectField<&TFtBox::Bounds>("Bounds"),
            IntegerField<&TFtBox::Scratch>().NotCopied())

  std::int32_t Color() const { return FColor; }
  // Counts its calls, so that a test can prove a write through the table reached the setter and
  // did not bypass it.
  void SetColor(std::int32_t value) {
    FColor = value;
    ++ColorSets;
  }

  bool Transparent = false;
  // Starts at the same 15 that the field table gives as the default; change both together.
  std::uint8_t Sides = 15;
  std::string Caption;
  TFtRect Bounds;
  std::int32_t Scratch = 0;
  int ColorSets = 0;

 private:
  std::int32_t FColor = 0;
};

class TFtFramedBox : public TFtBox {
 public:
  // Adds three fields after the six inherited ones, giving the nine names the order test lists.
  // Naming TFtBox as the parent here is what links the two tables.
  KR_FIELDS(TFtFramedBox, TFtBox, IntegerField<&TFtFramedBox::FrameWidth>("FrameWidth"),
            BytesField<&TFtFramedBox::Pattern>("Pattern"),
            ValueField<&TFtFramedBox::Note>("Note"))

  std::int32_t FrameWidth = 1;
  std::vector<std::uint8_t> Pattern;
  // The box owns the note, and null is a valid state: it is what a new box starts with and what
  // copying from an empty one must restore.
  std::unique_ptr<TFtNote> Note;
};

// A class whose parent has no table of its own: it starts from the root.
class TFtBadBox : public TFtBox {
 public:
  // The member is new, but its field name repeats the inherited Color, and the name is what must
  // be unique. Asking this class for its table therefore raises, so no test can use the class for
  // anything else.
  KR_FIELDS(TFtBadBox, TFtBox, IntegerField<&TFtBadBox::Other>("Color"))
  std::int32_t Other = 0;
};

// Keeps the table's order and turns an unnamed field into an empty string, so a comparison covers
// the position of unnamed fields too.
std::vector<std::string> FieldNames(const TFieldTable& table) {
  std::vector<std::string> names;
  for (const TFieldInfo* field : table.All()) names.push_back(std::string(field->Name));
  return names;
}

TEST(FieldTableTest, ParentFieldsComeFirstAndObjectsAnswerTheirClassTable) {
  EXPECT_EQ(FieldNames(TFtBox::ClassFields()),
            (std::vector<std::string>{"Color", "Transparent", "Sides", "Caption", "Bounds", ""}));
  EXPECT_EQ(FieldNames(TFtFramedBox::ClassFields()),
            (std::vector<std::string>{"Color", "Transparent", "Sides", "Caption", "Bounds", "",
                                      "FrameWidth", "Pattern", "Note"}));
  // Own leaves out the inherited fields: 3 of the 9 names above.
  EXPECT_EQ(TFtFramedBox::ClassFields().Own().size(), 3u);
  // Tables are compared by address, here and below, so ClassFields has to return the same object
  // at each call.
  EXPECT_EQ(TFtFramedBox::ClassFields().Parent(), &TFtBox::ClassFields());
  TFtFramedBox framed;
  // Going through the base reference checks that Fields answers for the object's real class and
  // not for the static type.
  const TFieldOwner& owner = framed;
  EXPECT_EQ(&owner.Fields(), &TFtFramedBox::ClassFields());
  // Sides is declared in the parent, so this also shows that a lookup in the derived table reaches
  // inherited fields.
  EXPECT_EQ(TFtFramedBox::ClassFields().FindName("Sides")->DefaultOrd, 15);
  EXPECT_EQ(TFtFramedBox::ClassFields().FindName("Nothing"), nullptr);
  EXPECT_EQ(TFtFramedBox::ClassFields().FindUid("CE2D29AF832442C384A9ACD7DA542A68")->Name,
            "Transparent");
}

TEST(FieldTableTest, AFieldDeclaredTwiceRaisesWithItsName) {
  EXPECT_THROW_MSG((void)TFtBadBox::ClassFields(), Exception,
                   "Поле Color класса TFtBadBox объявлено дважды");
}

TEST(FieldTableTest, TypedAccessGoesThroughTheAccessorsAndChecksTheForm) {
  TFtFramedBox box;
  const TFieldTable& table = TFtFramedBox::ClassFields();
  // One write through the table must make exactly one setter call, hence the count of 1 below.
  table.FindName("Color")->SetOrd(box, 0x123456);
  EXPECT_EQ(box.Color(), 0x123456);
  EXPECT_EQ(box.ColorSets, 1);
  table.FindName("Transparent")->SetOrd(box, 1);
  EXPECT_TRUE(box.Transparent);
  table.FindName("Caption")->SetText(box, "Итого");
  EXPECT_TEXT_EQ(box.Caption, "Итого");
  table.FindName("Bounds")->SetRect(box, {1, 2, 3, 4});
  EXPECT_EQ(table.FindName("Bounds")->GetRect(box).Bottom, 4);
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  table.FindName("Pattern")->SetBytes(box, bytes);
  EXPECT_EQ(box.Pattern, bytes);

  // Reading or writing a field in the wrong form raises instead of converting, and the message
  // names both the field and its real form.
  EXPECT_THROW_MSG(table.FindName("Caption")->GetOrd(box), EConvertError,
                   "Invalid field form: Caption is of form Text");
  EXPECT_THROW_MSG(table.FindName("Color")->SetText(box, "1"), EConvertError,
                   "Invalid field form: Color is of form Integer");
  // A value of another class than declared is refused and not taken.
  EXPECT_THROW_MSG(table.FindName("Note")->SetValue(box, std::make_unique<TFtOtherNote>()),
                   Exception, "Invalid class typecast");
  EXPECT_EQ(box.Note, nullptr);
  table.FindName("Note")->SetValue(box, std::make_unique<TFtNote>("a"));
  ASSERT_NE(box.Note, nullptr);
  // GetValue hands back a base pointer; the static cast holds because the line above has just
  // stored a TFtNote.
  EXPECT_EQ(static_cast<const TFtNote*>(table.FindName("Note")->GetValue(box))->Text, "a");
}

TEST(FieldTableTest, CopyTakesOnlyTheFieldsOfClassesTheSourceIsOf) {
  TFtFramedBox source;
  source.SetColor(7);
  source.Transparent = true;
  source.Caption = "x";
  source.Scratch = 9;
  source.FrameWidth = 4;
  source.Pattern = {5};
  source.Note = std::make_unique<TFtNote>("n");

  TFtFramedBox copy;
  // The table passed is that of the target; the source may be of a parent class, as the second
  // copy below shows.
  CopyFields(copy, source, copy.Fields());
  EXPECT_EQ(copy.Color(), 7);
  EXPECT_TRUE(copy.Transparent);
  EXPECT_EQ(copy.Caption, "x");
  EXPECT_EQ(copy.Scratch, 0);  // not copied
  EXPECT_EQ(copy.FrameWidth, 4);
  EXPECT_EQ(copy.Pattern, source.Pattern);
  ASSERT_NE(copy.Note, nullptr);
  // A different pointer together with the added apostrophe proves the note was cloned, so each box
  // owns its own.
  EXPECT_NE(copy.Note.get(), source.Note.get());
  EXPECT_EQ(copy.Note->Text, "n'");

  // From a plain box the framed box's own fields stay as they are.
  TFtBox plain;
  plain.SetColor(3);
  CopyFields(copy, plain, copy.Fields());
  EXPECT_EQ(copy.Color(), 3);
  EXPECT_EQ(copy.FrameWidth, 4);
  // The note from the first copy survives, because a TFtBox source has no Note field to copy from.
  ASSERT_NE(copy.Note, nullptr);

  // A nil value is copied as nil.
  TFtFramedBox empty;
  CopyFields(copy, empty, copy.Fields());
  EXPECT_EQ(copy.Note, nullptr);
}

TEST(FieldTableTest, PropertyAdapterReadsAndWritesByUid) {
  TFieldPropAdapter adapter(TFtFramedBox::ClassFields());
  // Nine fields are in the table, but the adapter lists just those declared with a Property:
  // Color, Transparent and Caption, in table order.
  ASSERT_EQ(adapter.Properties().size(), 3u);
  EXPECT_EQ(adapter.Properties()[0]->Identity.Caption, "Цвет фона");
  EXPECT_EQ(adapter.Properties()[2]->Identity.Category, "Текст");

  TFtFramedBox box;
  adapter.SetOrd(box, "3718E3D2CC1D4FA5AD8E9068F0A681BB", 0xFF);
  EXPECT_EQ(box.Color(), 0xFF);
  EXPECT_EQ(box.ColorSets, 1);  // through the setter
  EXPECT_EQ(adapter.GetOrd(box, "3718E3D2CC1D4FA5AD8E9068F0A681BB"), 0xFF);
  adapter.SetText(box, "0123456789abcdef0123456789ABCDEF", "Шапка");
  EXPECT_TEXT_EQ(box.Caption, "Шапка");

  // An unknown identifier raises rather than giving a default value.
  EXPECT_THROW_MSG(adapter.GetOrd(box, "00000000000000000000000000000000"), EConvertError,
                   "Unknown property: 00000000000000000000000000000000");
  // This identifier belongs to Transparent, a boolean field, so asking for its text fails on the
  // form and not on the lookup.
  EXPECT_THROW(adapter.GetText(box, "CE2D29AF832442C384A9ACD7DA542A68"), EConvertError);
}

}  // namespace
}  // namespace kr::plat
