// The report items' base: the switches an item offers, the print part an entity may take over its
// output with, and the print manager that exists only while a report is generated.
#include "reporting/page/report_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "platform/exception.h"
#include "reporting/reporting_module.h"
#include "support/engine_fixture.h"
#include "ui/reports/report_dump.h"

namespace kr {
namespace report_base_test {

// A print part that says when it goes.
class TProbePart : public TPrintPartCustom {
 public:
  // The flag is held by reference and is not reset here, so the caller sets it to false first and
  // keeps it alive longer than the part.
  explicit TProbePart(bool& freed) : FFreed(freed) {}
  ~TProbePart() override { FFreed = true; }
  // Each call makes a new node that belongs to the caller; the rectangle is passed on unchanged,
  // so a test can recognise its own values in the result.
  std::unique_ptr<TRepStreamItem> CreateStreamItem(const plat::TRect& rect) override {
    auto node = std::make_unique<TRepStreamRect>();
    node->Rect = rect;
    return node;
  }

 private:
  bool& FFreed;
};

// An item that takes over its output.
class TProbeItem : public TReportItem {
 public:
  // Ownership of the part moves into the item here, so the flag turns true only once the item lets
  // the part go.
  TProbeItem(bool& freed) { SetPrintPart(std::make_unique<TProbePart>(freed)); }
};

TEST(ReportItemTest, TheInspectorShowsVisibilityFirstThenTheFourEdges) {
  TReportItem item;
  TDPPropList* list = item.GetPropList();
  const std::vector<std::string> expected = {
      "5BEE8C83D7F44E1FAAE5F2473FE73DC9", "27F95D36B2A043889E52DE26574ED31D",
      "5E240FA066DF425EB06F261779637A31", "4F8AC1DD15C44828884F6F9D10DDD272",
      "56AC603443AA4CADA349590BD7B6AE34"};
  // Stops the test on a mismatch, because the loop below runs to the list's count and would read
  // past the end of the expected values if the list were longer.
  ASSERT_EQ(static_cast<int>(expected.size()), list->GetCount());
  for (int i = 0; i < list->GetCount(); ++i) EXPECT_EQ(expected[i], list->GetProp(i)->UID()) << i;
  EXPECT_EQ(list->GetProp(0), item.VisibleProp());
  EXPECT_EQ(list->GetProp(4), item.BottomProp());
  EXPECT_EQ("Позиция сверху", item.TopProp()->Caption());
}

TEST(ReportItemTest, AnItemWithoutAPrintPartAnswersNilAndOneWithAPartOwnsIt) {
  TReportItem plain;
  // Going through the entity base first makes the cast search for the interface at run time,
  // starting from a plain entity pointer.
  auto* asked = dynamic_cast<IReportPrintPart*>(static_cast<TScenarioEntity*>(&plain));
  ASSERT_NE(nullptr, asked);
  EXPECT_EQ(nullptr, asked->GetPrintPart());

  // Declared outside the block so that it outlives the item and can still be read after the item's
  // destruction.
  bool freed = false;
  {
    TProbeItem item(freed);
    auto* part = dynamic_cast<IReportPrintPart*>(static_cast<TScenarioEntity*>(&item));
    ASSERT_NE(nullptr, part);
    ASSERT_NE(nullptr, part->GetPrintPart());
    const std::unique_ptr<TRepStreamItem> node =
        part->GetPrintPart()->CreateStreamItem({10, 20, 110, 70});
    EXPECT_EQ((plat::TRect{10, 20, 110, 70}), node->Rect);
    EXPECT_FALSE(freed);
  }
  EXPECT_TRUE(freed);
}

// Counts the page starts it hears and the manager that sent them.
class TPageListener : public TObject {
 public:
  // Keeps only the latest sender; the second argument is not used.
  void PageStarted(TObject* sender, std::intptr_t) {
    ++Count;
    Sender = sender;
  }
  int Count = 0;
  TObject* Sender = nullptr;
};

TEST(ReportPrintManagerTest, ExistsOnlyForOneGenerationAndTellsEveryPageStart) {
  EXPECT_EQ(nullptr, ReportPrintManager());
  EXPECT_EQ(nullptr, CurrentReportPageSignal());
  TPageListener listener;
  {
    TReportPrintScope generation;
    ASSERT_EQ(&generation.Manager(), ReportPrintManager());
    ASSERT_EQ(&generation.Manager().PageStarted(), CurrentReportPageSignal());
    // The listener was declared before the scope, so it is still alive when the manager and its
    // connections go.
    generation.Manager().PageStarted().Connect(
        SignalHandler<&TPageListener::PageStarted>(&listener));
    // Three notifications with no message loop in between must give a count of 3 at once, so the
    // handlers run inside the call.
    for (int page = 0; page < 3; ++page) generation.Manager().NotifyPageStarted();
    EXPECT_EQ(3, listener.Count);
    EXPECT_EQ(&generation.Manager(), listener.Sender);
    // Generations do not nest, and the refused one leaves the first in place.
    EXPECT_THROW(TReportPrintScope second, plat::Exception);
    EXPECT_EQ(&generation.Manager(), ReportPrintManager());
  }
  EXPECT_EQ(nullptr, ReportPrintManager());
}

TEST(ReportPrintManagerTest, AFailedGenerationLeavesNoManagerBehind) {
  try {
    TReportPrintScope generation;
    // Unwinding destroys the scope before the handler is entered, so the check after it sees the
    // state the destructor left.
    throw std::runtime_error("the layout failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(nullptr, ReportPrintManager());
  // A leftover manager would make this constructor throw, as a nested scope does.
  TReportPrintScope next;  // the next generation starts
  EXPECT_NE(nullptr, ReportPrintManager());
}

TEST(ReportPrintManagerTest, ThePageSumsOfTheComponentsFollowTheCurrentGeneration) {
  const plat::TEngineServices services = test::ComposeEngineUpTo(ReportingModule());
  // A reference into the composed services, which therefore stay alive to the end of the test.
  const auto& signal = services.Get<TComponentsServices>().ReportPageSignal;
  ASSERT_TRUE(signal);
  EXPECT_EQ(nullptr, signal());
  {
    TReportPrintScope generation;
    // The same function is asked before, during and after the generation, so it has to look up the
    // current manager on each call; an answer kept from the first call would still be null here.
    EXPECT_EQ(&generation.Manager().PageStarted(), signal());
  }
  EXPECT_EQ(nullptr, signal());
}

}  // namespace report_base_test
}  // namespace kr
