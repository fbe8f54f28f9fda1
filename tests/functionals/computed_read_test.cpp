// Attributes computed on read: their computing functional runs on each read (outside any
// modification) over the object's current sources; nothing is stored, and failures reach the
// reader as errors.
#include <gtest/gtest.h>

#include "func_engine_fixture.h"

namespace kr::test {
namespace {

// "Итог" = Приход - Расход, computed on read; "Петля" computes from itself.
class ComputedReadTest : public FuncEngineTest {
 protected:
  void SetUp() override {
    FuncEngineTest::SetUp();
    income = model.Attr("Приход", 14);
    outcome = model.Attr("Расход", 14);
    total = model.Attr("Итог", 14);
    loop = model.Attr("Петля", 14);
    total->Store = 1;
    loop->Store = 1;
    model.Close();
    model.Bind(total, "TInFunc_NumAdditive");
    model.Feed(income, total, 1);
    model.Feed(outcome, total, 2);
    model.Bind(loop, "TInFunc_NumAdditive");
    model.Feed(loop, loop, 1);
    model.Finish();
    Start(model);
  }
  // What every recorded action does to the session: computed values read before it are stale.
  void Acted() { Ctx->SetChangeCount(Ctx->ChangeCount + 1); }

  TFuncModel model;
  TAttr* income = nullptr;
  TAttr* outcome = nullptr;
  TAttr* total = nullptr;
  TAttr* loop = nullptr;
};

TEST_F(ComputedReadTest, ReadsTheValueOfItsSourcesAsTheyNowAre) {
  TStructVal& object = New();
  EXPECT_EQ("unset", ReadSet(object, total));
  Num(object, income, 10);
  Acted();
  EXPECT_EQ("10", Read(object, total));
  Num(object, outcome, 2);
  Acted();
  EXPECT_EQ("8", Read(object, total));
  // A change of a source is followed on the next read.
  Num(object, income, 4);
  Acted();
  EXPECT_EQ("2", Read(object, total));
  // Each object computes from its own sources.
  TStructVal& other = New();
  Num(other, income, 1);
  Acted();
  EXPECT_EQ("1", Read(other, total));
  EXPECT_EQ("2", Read(object, total));
}

TEST_F(ComputedReadTest, TheObjectKeepsTheValueUntilTheSessionActsAgain) {
  TStructVal& object = New();
  Num(object, income, 6);
  Acted();
  EXPECT_EQ("6", Read(object, total));
  // Written without an action in between: the value computed for this state is answered.
  Num(object, income, 9);
  EXPECT_EQ("6", Read(object, total));
  Acted();
  EXPECT_EQ("9", Read(object, total));
}

TEST_F(ComputedReadTest, AWriteStoresNothingAndACycleIsReportedWithoutACrash) {
  TStructVal& object = New();
  Num(object, income, 1);
  Num(object, total, 5);
  Acted();
  EXPECT_EQ("1", Read(object, total));
  try {
    Read(object, loop);
    ADD_FAILURE() << "a value that computes from itself must not read";
  } catch (const plat::Exception& error) {
    EXPECT_NE(std::string::npos, std::string(error.what()).find("зацикливания"))
        << error.what();
  }
  // The session stays usable after the failed read.
  Num(object, income, 2);
  Acted();
  EXPECT_EQ("2", Read(object, total));
}

}  // namespace
}  // namespace kr::test
