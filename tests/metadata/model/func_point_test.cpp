/*
 * Tests how functionals are cloned, held in the slots of attributes and sockets, and found again
 * through a TFuncPnt, which binds an owner type, an attribute, a kind and a parameter. The slots
 * own their functionals, so Assign has to clone them, while a point only looks up what the
 * attribute holds. Ownership is tested by counting live TPointTestFunc objects after each step.
 * The fixture builds a new declaration for each test, with an owner type, a child type derived
 * from it and one attribute.
 */
#include "metadata/model/func_point.h"

#include <gtest/gtest.h>

#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "decl_test_support.h"
#include "metadata/model/decl_type.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A functional with one setting that counts live instances, so leaks and double frees show.
class TPointTestFunc : public TFunctionalClass<TPointTestFunc> {
 public:
  TPointTestFunc() { ++Live; }
  ~TPointTestFunc() override { --Live; }
  void CopyFrom(const TFunctional& source) override {
    Setting = dynamic_cast<const TPointTestFunc&>(source).Setting;
  }
  std::uint32_t GetUsageFlags() const override { return 6; }
  int Setting = 0;
  // One counter serves all instances. CopyFrom leaves it alone, because the object it fills was
  // already counted when it was constructed.
  static inline int Live = 0;
};

// A functional that keeps the base's CopyFrom.
class TPlainFunc : public TFunctionalClass<TPlainFunc> {
 public:
  int Setting = 0;
};

// Nothing owns the returned object until it is passed to a slot setter, which takes it over. Pass
// it straight to a setter, or it leaks and Live stays too high.
TPointTestFunc* MakeFunc(int setting) {
  auto* f = new TPointTestFunc();
  f->Setting = setting;
  return f;
}

class FuncPointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter is static and outlives a test, so without this reset one test's leftovers would
    // shift the totals of the next.
    TPointTestFunc::Live = 0;
    test::AddPlainTypes(decl, 31);
    owner = test::AddType(decl, "Товар");
    child = test::AddType(decl, "Услуга", tkClass, owner);
    attr = test::AddBaseAttr(*owner, "Цена", decl.TypeByIDT(15));
  }
  void TearDown() override {}

  TDeclaration decl;
  TType* owner = nullptr;
  TType* child = nullptr;
  TAttr* attr = nullptr;
};

TEST(FunctionalTest, TextCloneAndClassProperties) {
  EXPECT_TEXT_EQ(FunctionalText(nullptr), "[nil]");
  TPointTestFunc f;
  f.Setting = 42;
  EXPECT_TEXT_EQ(FunctionalText(&f), "TPointTestFunc");
  EXPECT_EQ(f.GetUsageFlags(), 6u);
  EXPECT_FALSE(f.IsHidden());

  EXPECT_EQ(CloneFunctional(nullptr), nullptr);
  std::unique_ptr<TFunctional> copy = CloneFunctional(&f);
  auto* typed = dynamic_cast<TPointTestFunc*>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_NE(typed, &f);
  EXPECT_EQ(typed->Setting, 42);

  // A class without its own CopyFrom still clones to its own class, with default settings.
  TPlainFunc plain;
  // 7 differs from the default 0, so a clone holding 0 shows that the setting was not carried
  // over.
  plain.Setting = 7;
  std::unique_ptr<TFunctional> plainCopy = CloneFunctional(&plain);
  auto* plainTyped = dynamic_cast<TPlainFunc*>(plainCopy.get());
  ASSERT_NE(plainTyped, nullptr);
  EXPECT_EQ(plainTyped->Setting, 0);
  EXPECT_EQ(plain.GetUsageFlags(), 0u);
}

TEST_F(FuncPointTest, AttrFunctionalSlotsOwnAndReplace) {
  attr->SetInitFunc(MakeFunc(1));
  attr->SetCalcFunc(MakeFunc(2));
  attr->SetLimitFunc(MakeFunc(3));
  EXPECT_EQ(TPointTestFunc::Live, 3);

  // Kinds 1, 2 and 3 select the init, calc and limit slots. Kinds 0 and 4 are accepted but give
  // nil, while 5 is out of range and throws.
  struct Case {
    std::uint8_t kind;
    int setting;  // 0: nil expected
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{4, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    TFunctional* f = attr->GetInFunc(c.kind);
    if (c.setting == 0) {
      EXPECT_EQ(f, nullptr);
    } else {
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(dynamic_cast<TPointTestFunc*>(f)->Setting, c.setting);
    }
  }
  EXPECT_THROW_MSG(attr->GetInFunc(5), EKRException, "CASE OUT OF RANGE: AInFuncKind");

  // Replacing frees the old one; setting the held one again keeps it alive.
  TFunctional* held = attr->CalcFunc.get();
  // The setter has to notice that it already holds this pointer. A plain unique_ptr reset with its
  // own pointer would delete the object and leave the slot dangling.
  attr->SetCalcFunc(held);
  EXPECT_EQ(attr->CalcFunc.get(), held);
  EXPECT_EQ(TPointTestFunc::Live, 3);
  attr->SetCalcFunc(MakeFunc(20));
  EXPECT_EQ(TPointTestFunc::Live, 3);
  EXPECT_EQ(dynamic_cast<TPointTestFunc*>(attr->CalcFunc.get())->Setting, 20);
  attr->SetLimitFunc(nullptr);
  EXPECT_EQ(TPointTestFunc::Live, 2);
}

TEST_F(FuncPointTest, AssignCopiesFunctionalsAsNewObjects) {
  attr->SetInitFunc(MakeFunc(1));
  attr->SetCalcFunc(MakeFunc(2));
  TSocket* socket = test::AddBaseSocket(*attr);
  socket->SetOutFunc(MakeFunc(4));
  socket->SetSrcFunc(MakeFunc(5));
  EXPECT_EQ(TPointTestFunc::Live, 4);
  {
    // The inner scope destroys both copies before the last checks. At its end copy holds two
    // functionals and socketCopy one, so Live falls from 7 back to 4.
    TAttr copy;
    copy.SetLimitFunc(MakeFunc(9));  // replaced by the source's nil
    // Live is 5 here, the four originals plus the 9. Assign frees the 9 and clones two
    // functionals: 5 - 1 + 2 = 6.
    copy.Assign(*attr);
    EXPECT_EQ(TPointTestFunc::Live, 6);
    ASSERT_NE(copy.InitFunc, nullptr);
    EXPECT_NE(copy.InitFunc.get(), attr->InitFunc.get());
    EXPECT_EQ(dynamic_cast<TPointTestFunc*>(copy.InitFunc.get())->Setting, 1);
    EXPECT_EQ(dynamic_cast<TPointTestFunc*>(copy.CalcFunc.get())->Setting, 2);
    EXPECT_EQ(copy.LimitFunc, nullptr);

    TSocket socketCopy;
    socketCopy.Assign(*socket);
    EXPECT_EQ(TPointTestFunc::Live, 8);
    EXPECT_NE(socketCopy.OutFunc.get(), socket->OutFunc.get());
    EXPECT_EQ(dynamic_cast<TPointTestFunc*>(socketCopy.OutFunc.get())->Setting, 4);
    EXPECT_EQ(dynamic_cast<TPointTestFunc*>(socketCopy.SrcFunc.get())->Setting, 5);

    // Socket setters: replace frees, same object kept.
    TFunctional* held = socketCopy.OutFunc.get();
    socketCopy.SetOutFunc(held);
    EXPECT_EQ(TPointTestFunc::Live, 8);
    socketCopy.SetSrcFunc(nullptr);
    EXPECT_EQ(TPointTestFunc::Live, 7);
  }
  // The copies' functionals went with them, the originals stay.
  EXPECT_EQ(TPointTestFunc::Live, 4);
  EXPECT_EQ(dynamic_cast<TPointTestFunc*>(socket->OutFunc.get())->Setting, 4);
}

TEST_F(FuncPointTest, PointKnowsWhereItIsBound) {
  attr->SetInitFunc(MakeFunc(1));
  attr->SetCalcFunc(MakeFunc(2));
  attr->SetLimitFunc(MakeFunc(3));

  // The attribute was added to owner, yet the point is given child. Owner() returns the type
  // passed in, not the one the attribute was added to.
  TFuncPnt point(child, attr, fkCalc, 0);
  EXPECT_EQ(point.Owner(), child);
  EXPECT_EQ(point.GetAttr(), attr);
  EXPECT_EQ(point.FuncKind(), fkCalc);
  EXPECT_EQ(point.GetParam(), 0);
  EXPECT_EQ(point.Declaration(), &decl);
  EXPECT_EQ(point.Functional(), attr->CalcFunc.get());

  struct Case {
    std::uint8_t kind;
    TFunctional* expected;
  };
  for (const Case& c : {Case{0, nullptr}, Case{1, attr->InitFunc.get()},
                        Case{3, attr->LimitFunc.get()}, Case{4, nullptr}}) {
    // Functional() follows the kind set last, so one point can be moved from slot to slot. Kind 2
    // is left out because fkCalc was tested above.
    point.SetFuncKind(c.kind);
    EXPECT_EQ(point.Functional(), c.expected) << static_cast<int>(c.kind);
  }
  // The setter accepts an out-of-range kind. The error comes only when Functional() uses it.
  point.SetFuncKind(5);
  EXPECT_THROW_MSG(point.Functional(), EKRException, "CASE OUT OF RANGE: AInFuncKind");

  // A point made from a socket takes the socket's kind and element.
  TSocket* socket = test::AddBaseSocket(*attr);
  socket->FuncKind = fkLimit;
  socket->Element = 2;
  TFuncPnt fromSocket;
  fromSocket.InitFromSocket(owner, attr, *socket);
  EXPECT_EQ(fromSocket.Owner(), owner);
  EXPECT_EQ(fromSocket.FuncKind(), fkLimit);
  EXPECT_EQ(fromSocket.GetParam(), 2);
  EXPECT_EQ(fromSocket.Functional(), attr->LimitFunc.get());

  // Init on a point already in use overwrites its kind and parameter; the 2 taken from the socket
  // must not survive.
  fromSocket.Init(owner, attr, fkInit, 0);
  EXPECT_EQ(fromSocket.GetParam(), 0);
  EXPECT_EQ(fromSocket.Functional(), attr->InitFunc.get());
}

TEST_F(FuncPointTest, AttributePropertiesAndStandardTypes) {
  attr->Physic = 0x2A;
  attr->Exactness = -2;  // read back as an unsigned 16-bit value
  attr->KeyComplex = 3;
  attr->KeyType = decl.TypeByIDT(10);
  attr->ElementCount = 4;
  attr->IOMask = "99.99";
  TFuncPnt point(owner, attr, fkInit, 0);
  EXPECT_EQ(point.ValPhys(), 0x2A);
  EXPECT_EQ(point.ValMethod(), static_cast<std::uint8_t>(attr->ValMethod()));
  EXPECT_EQ(point.ElementKind(), attr->ElementKind());
  EXPECT_EQ(point.IsInterval(), attr->IsInterval());
  EXPECT_EQ(point.Exactness(), 0xFFFE);
  // The expected unit is the low byte of the same value: -2 is 0xFFFE in 16 bits, and its low byte
  // is 0xFE.
  EXPECT_EQ(point.ExactnessUnit(), 0xFE);
  EXPECT_EQ(point.KeyPhys(), 3);
  EXPECT_EQ(point.KeyType(), decl.TypeByIDT(10));
  EXPECT_EQ(point.DeclaredType(), decl.TypeByIDT(15));
  EXPECT_EQ(point.ValueType(), attr->ValueType());
  EXPECT_EQ(point.ElementCount(), 4);
  EXPECT_TEXT_EQ(point.IOMask(), "99.99");

  struct Case {
    TType* (TFuncPnt::*get)() const;
    int idt;
  };
  for (const Case& c : {Case{&TFuncPnt::RootType, 1}, Case{&TFuncPnt::AtomicType, 2},
                        Case{&TFuncPnt::EnumType, 3}, Case{&TFuncPnt::LogicType, 4},
                        Case{&TFuncPnt::OperationType, 6}, Case{&TFuncPnt::UnboundedType, 9},
                        Case{&TFuncPnt::StringType, 10}, Case{&TFuncPnt::DateType, 11},
                        Case{&TFuncPnt::TimeType, 12}, Case{&TFuncPnt::EventType, 13},
                        Case{&TFuncPnt::NumericType, 14}, Case{&TFuncPnt::NumberType, 15},
                        Case{&TFuncPnt::AttributeType, 18}, Case{&TFuncPnt::YearsType, 22},
                        Case{&TFuncPnt::MonthsType, 23}, Case{&TFuncPnt::HoursType, 25},
                        Case{&TFuncPnt::MinutesType, 26}, Case{&TFuncPnt::SecondsType, 27},
                        Case{&TFuncPnt::ClassRootType, 29},
                        Case{&TFuncPnt::StandardClassType, 31}}) {
    EXPECT_EQ((point.*c.get)(), decl.TypeByIDT(c.idt)) << c.idt;
  }
}

TEST(FuncPointUnboundTest, PointWithoutAttribute) {
  TFuncPnt point;
  EXPECT_EQ(point.Declaration(), nullptr);
  EXPECT_EQ(point.Functional(), nullptr);
  EXPECT_EQ(point.RootType(), nullptr);
  EXPECT_THROW_MSG(point.ValPhys(), EKRException, "Точка привязки без атрибута");
  // The kind is checked even without an attribute: the default kind gives nil above, while 5 still
  // throws.
  point.SetFuncKind(5);
  EXPECT_THROW_MSG(point.Functional(), EKRException, "CASE OUT OF RANGE: AInFuncKind");
}

}  // namespace
}  // namespace kr
