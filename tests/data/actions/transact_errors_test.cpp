/*
 * Checks the transaction errors that carry context: a message, a quiet flag, an attribute, an
 * element number and an owned object value. The setters rebuild the message and the longer
 * description at once, unless an update is open, in which case EndUpdate does it. This lets a
 * handler add what it knows to a caught error and raise it again. Two derived errors build on
 * that: one names the type and key of a duplicate, the other appends a domain to the description.
 */
#include "data/actions/transact_errors.h"

#include <gtest/gtest.h>

#include "data/values/atom_values.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "support/text_print.h"

namespace kr {
namespace {

// An attribute "Код" whose values are of the type "Товар".
class TransactErrorTest : public ::testing::Test {
 protected:
  // The errors keep the address of attr_, not a copy, and reach the type's name through
  // attr_.AType, so both members must outlive the errors made from them.
  TransactErrorTest() {
    goods_.Name = "Товар";
    attr_.Name = "Код";
    attr_.AType = &goods_;
  }
  TType goods_;
  TAttr attr_;
};

TEST_F(TransactErrorTest, CarriesItsContextInTheDescription) {
  ETransactError error("Значение вне пределов", true, 3, &attr_,
                       TAtomString::CreateStr("om:12"));
  EXPECT_TEXT_EQ("Значение вне пределов", error.Message);
  EXPECT_TRUE(error.Quiet);
  EXPECT_EQ(&attr_, error.Attr());
  EXPECT_EQ(3, error.Element());
  EXPECT_TEXT_EQ("Значение вне пределов / объект = om:12 / атрибут = Код / элемент = 3",
                 error.Description());

  // Each setter rebuilds the texts.
  error.SetMessage("Иначе");
  EXPECT_TEXT_EQ("Иначе", error.Message);
  error.SetElement(0);
  error.SetAttr(nullptr);
  error.SetValue(nullptr);
  // Element 0 and a null attribute drop their parts, but the object part stays even when there is
  // no value.
  EXPECT_TEXT_EQ("Иначе / объект = ", error.Description());
}

TEST_F(TransactErrorTest, AnUpdateRebuildsOnceAtItsEnd) {
  ETransactError error = ETransactError::CreateCtx("Старое", false, 0, nullptr, nullptr);
  error.BeginUpdate();
  error.SetMessage("Новое");
  error.SetElement(4);
  EXPECT_TRUE(error.IsUpdating());
  // While the update is open, the texts still show the state before it, although two setters have
  // run.
  EXPECT_TEXT_EQ("Старое", error.Message);
  error.EndUpdate();
  EXPECT_FALSE(error.IsUpdating());
  EXPECT_TEXT_EQ("Новое", error.Message);
  EXPECT_TEXT_EQ("Новое / объект =  / элемент = 4", error.Description());
}

TEST_F(TransactErrorTest, ACaughtCopyKeepsItsOwnObject) {
  try {
    try {
      throw ETransactError("Нарушение", false, 0, &attr_, TAtomString::CreateStr("om:7"));
    } catch (ETransactError& inner) {
      // Caught by reference and raised again with a bare throw, the same exception object travels
      // on, so the outer handler sees element 2.
      inner.SetElement(2);
      throw;
    }
  } catch (const ETransactError& outer) {
    ETransactError copy(outer);
    ASSERT_NE(nullptr, copy.Object());
    // Each copy owns its object value. C++ may copy an exception when it is thrown, so sharing one
    // value would give it two owners.
    EXPECT_NE(outer.Object(), copy.Object());
    EXPECT_EQ("om:7", copy.Object()->GetText());
    EXPECT_EQ(2, copy.Element());
    EXPECT_TEXT_EQ(outer.Description(), copy.Description());
  }
}

TEST_F(TransactErrorTest, UniqueViolationNamesTypeAndKeyOnceTheAttributeIsKnown) {
  TTR_List_Unique_Violation error(TAtomString::CreateStr("A-15"), false,
                                  TAtomString::CreateStr("данные"));
  EXPECT_TEXT_EQ("Повтор значения", error.Message);
  // The list functional that catches it adds the attribute and the object and raises it again.
  try {
    try {
      // Throws a copy; the local error keeps its short message.
      throw error;
    } catch (TTR_List_Unique_Violation& caught) {
      // Grouping the two changes means the texts are rebuilt once, with both the attribute and the
      // object in place.
      caught.BeginUpdate();
      caught.SetAttr(&attr_);
      caught.SetValue(TAtomString::CreateStr("om:3"));
      caught.EndUpdate();
      throw;
    }
  } catch (const ETransactError& raised) {
    // The type name comes from the attribute's type and the value from the key given at
    // construction, so the long message needs both.
    EXPECT_TEXT_EQ("Объект [Товар] со значением [A-15] уже существует", raised.Message);
    // The rethrow keeps the derived class even though this handler names the base, so the extra
    // data is still reachable.
    const auto* unique = dynamic_cast<const TTR_List_Unique_Violation*>(&raised);
    ASSERT_NE(nullptr, unique);
    EXPECT_EQ("данные", unique->Data()->GetText());
    EXPECT_TEXT_EQ(
        "Объект [Товар] со значением [A-15] уже существует / объект = om:3 / атрибут = Код",
        raised.Description());
  }
  // Without a key the message stays the short one.
  TTR_List_Unique_Violation keyless(nullptr, false, nullptr);
  // Knowing the attribute is not enough to switch to the long message.
  keyless.SetAttr(&attr_);
  EXPECT_TEXT_EQ("Повтор значения", keyless.Message);
}

TEST_F(TransactErrorTest, DomainErrorAppendsTheDomain) {
  // The message text is fixed; the domain passed in appears only at the end of the description and
  // through Domain.
  ETransactValueDomain error("только склады", false, 1, &attr_, TAtomString::CreateStr("om:9"));
  EXPECT_TEXT_EQ("Несоответствие типа значения сужению домена атрибута", error.Message);
  EXPECT_TEXT_EQ(
      "Несоответствие типа значения сужению домена атрибута / объект = om:9 / атрибут = Код / "
      "элемент = 1 / только склады",
      error.Description());
  EXPECT_EQ("только склады", error.Domain());
}

}  // namespace
}  // namespace kr
