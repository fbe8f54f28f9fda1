// Layout-side properties of items and controls: the notices an item hears when its visibility
// or parent object changes, the order index, forwarding to a control, and the order in which an
// item's end is told and its data object freed.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "platform/gui/custom_control.h"
#include "ui/controls/panel.h"
#include "ui/controls/properties.h"
#include "ui_fixture.h"

namespace kr::test {
namespace {

// An item that writes down every notice with what the properties hold at that moment.
class TLoggedItem : public TKRObject {
 public:
  std::vector<std::string> Log;
  void PropertiesChanging(std::uint8_t kind) override { Log.push_back("changing " + Now(kind)); }
  void PropertiesChanged(std::uint8_t kind) override { Log.push_back("changed " + Now(kind)); }

 private:
  // Reads the properties at the time of the call, so a "changing" entry shows the state before the
  // change and a "changed" entry the state after it, as in "changing 3 visible orphan", then
  // "changed 3 hidden orphan".
  std::string Now(std::uint8_t kind) const {
    const TKRProperties* p = Properties();
    return std::to_string(kind) + (p->IsVisible() ? " visible" : " hidden") +
           (p->ParentObject() ? " parented" : " orphan");
  }
};

// A data object that writes its own end to a log. The log is borrowed, so it must outlive the
// object.
class TLoggedData : public TObject {
 public:
  explicit TLoggedData(std::vector<std::string>* log, std::string name)
      : FLog(log), FName(std::move(name)) {}
  ~TLoggedData() override { FLog->push_back(FName + " freed"); }

 private:
  std::vector<std::string>* FLog;
  std::string FName;
};

// A control that counts what reaches it from its properties.
class TCountingPanel : public TKRCustomPanel {
 public:
  int Notices = 0;
  int Saves = 0;
  int Loads = 0;
  void PropertiesNotify(std::uint8_t kind) override {
    // Counts, then passes the notice on, so that the panel's own handling still runs.
    ++Notices;
    TKRCustomPanel::PropertiesNotify(kind);
  }
  // Neither override calls the base or touches the maker, so an empty maker is enough for the
  // test.
  void SaveToMaker(TObjMaker&) override { ++Saves; }
  void LoadFromMaker(TObjMaker&) override { ++Loads; }
};

using PropertiesTest = UiTest;

TEST_F(PropertiesTest, NewItemDefaults) {
  TKRObject item;
  // An assertion that ends the test, since the lines below dereference the pointer.
  ASSERT_NE(item.Properties(), nullptr);
  EXPECT_EQ(item.Properties()->Owner(), &item);
  EXPECT_TRUE(item.Properties()->IsVisible());
  EXPECT_EQ(item.Properties()->ParentObject(), nullptr);
  EXPECT_EQ(item.GetTargetPoint(), (plat::TPoint{0, 0}));
  EXPECT_EQ(item.DataObject(), nullptr);
  EXPECT_EQ(item.Data, 0);
  EXPECT_FALSE(item.Loading());
  EXPECT_EQ(item.Properties()->GetOrderIndex(), 0);
}

TEST_F(PropertiesTest, ItemHearsEachChangeOnceBeforeAndAfter) {
  TLoggedItem item;
  TKRObject parent;
  TKRObject other;
  TKRProperties* p = item.Properties();
  struct TStep {
    const char* Name;
    std::function<void()> Run;
    std::vector<std::string> Heard;
  };
  // The steps share one item and each starts from the state the last one left, so their order
  // matters. Kind 3 comes with a change of visibility and kind 0 with a change of parent; an empty
  // list means that setting the value already held sends no notice.
  const std::vector<TStep> steps = {
      {"hide", [&] { p->SetVisible(false); },
       {"changing 3 visible orphan", "changed 3 hidden orphan"}},
      {"hide again", [&] { p->SetVisible(false); }, {}},
      {"set a parent", [&] { p->SetParentObject(&parent); },
       {"changing 0 hidden orphan", "changed 0 hidden parented"}},
      {"same parent", [&] { p->SetParentObject(&parent); }, {}},
      {"another parent", [&] { p->SetParentObject(&other); },
       {"changing 0 hidden parented", "changed 0 hidden parented"}},
      {"show", [&] { p->SetVisible(true); },
       {"changing 3 hidden parented", "changed 3 visible parented"}},
      {"show again", [&] { p->SetVisible(true); }, {}},
      {"clear the parent", [&] { p->SetParentObject(nullptr); },
       {"changing 0 visible parented", "changed 0 visible orphan"}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    // Without this, a step would also be compared with the notices of the steps before it.
    item.Log.clear();
    step.Run();
    EXPECT_EQ(item.Log, step.Heard);
  }
  EXPECT_EQ(p->ParentObject(), nullptr);
}

TEST_F(PropertiesTest, ControlPropertiesActOnTheControl) {
  plat::TCustomControl form;
  form.SetBounds(0, 0, 200, 150);
  form.ShowOnScreen();
  plat::TCustomControl otherForm;
  otherForm.ShowOnScreen();
  TCountingPanel first;
  first.SetParent(&form);
  TCountingPanel second;
  second.SetParent(&form);
  TKRCustomPanel orphan;

  EXPECT_EQ(first.Properties()->Owner(), &first);
  // The index counts from 1 in the order the panels were given to the form; 0 is left for a
  // control without a parent.
  EXPECT_EQ(first.Properties()->GetOrderIndex(), 1);
  EXPECT_EQ(second.Properties()->GetOrderIndex(), 2);
  EXPECT_EQ(orphan.Properties()->GetOrderIndex(), 0);

  // The parent object of a control is its window parent.
  TKRProperties* p = second.Properties();
  p->SetParentObject(&otherForm);
  EXPECT_EQ(second.Parent(), &otherForm);
  // The count runs from construction, so 1 also shows that the direct SetParent call above sent no
  // notice through here.
  EXPECT_EQ(second.Notices, 1);
  p->SetParentObject(&otherForm);
  EXPECT_EQ(second.Notices, 1);
  TKRObject notAWindow;
  EXPECT_THROW(first.Properties()->SetParentObject(&notAWindow), plat::Exception);
  // The refused object must not be kept, and the control must stay on the form it had.
  EXPECT_EQ(first.Properties()->ParentObject(), nullptr);
  EXPECT_EQ(first.Parent(), &form);

  // Its visibility is the control's.
  EXPECT_TRUE(p->IsVisible());
  p->SetVisible(false);
  EXPECT_FALSE(second.Visible());
  EXPECT_FALSE(p->IsVisible());
  // Now the other way round: the control is changed directly and the properties must follow.
  second.SetVisible(true);
  EXPECT_TRUE(p->IsVisible());

  // Saving and loading go to the control.
  TObjMaker maker;
  p->SaveToMaker(maker);
  p->LoadFromMaker(maker);
  EXPECT_EQ(second.Saves, 1);
  EXPECT_EQ(second.Loads, 1);
  TKRObject item;
  item.Properties()->SaveToMaker(maker);  // an item's properties write nothing
  item.Properties()->LoadFromMaker(maker);

  second.SetParent(nullptr);
}

TEST_F(PropertiesTest, OwnerDestroyIsHeardBeforeTheDataObjectGoes) {
  std::vector<std::string> log;
  auto item = std::make_unique<TKRObject>();
  item->SetDataObject(std::make_unique<TLoggedData>(&log, "first"));
  item->SetDataObject(std::make_unique<TLoggedData>(&log, "second"));  // the old one goes
  // reset() empties the unique_ptr before it deletes the item, so the handler needs a pointer of
  // its own to compare with.
  TKRObject* raw = item.get();
  item->Properties()->OnOwnerDestroy = [&](TObject* owner) {
    // Also asks for the data object, which must still be there when the owner's end is told.
    log.push_back(owner == raw && raw->DataObject() ? "owner destroy" : "wrong owner");
  };
  item.reset();
  // "first freed" comes from the second SetDataObject call; the other two entries come from the
  // reset, in that order.
  EXPECT_EQ(log, (std::vector<std::string>{"first freed", "owner destroy", "second freed"}));
}

TEST_F(PropertiesTest, LoadingFlagAlsoClearsAfterAnError) {
  class TLoadingItem : public TKRObject {
   public:
    bool SawLoading = false;
    bool Fail = false;
    void LoadFromMaker(TObjMaker&) override {
      // Takes the flag before the possible throw, as it can only be seen set from inside the load.
      SawLoading = Loading();
      if (Fail) throw std::runtime_error("broken");
    }
  };
  TLoadingItem item;
  TObjMaker maker;
  item.LoadFrom(maker);
  EXPECT_TRUE(item.SawLoading);
  EXPECT_FALSE(item.Loading());
  // The same item is used again, so the failing load starts from a cleared flag and must leave it
  // cleared.
  item.Fail = true;
  EXPECT_THROW(item.LoadFrom(maker), std::runtime_error);
  EXPECT_FALSE(item.Loading());
}

TEST_F(PropertiesTest, SubclassMakesItsOwnPropertiesKind) {
  class TOwnProperties : public TKRProperties {
   public:
    using TKRProperties::TKRProperties;
  };
  class TOwnItem : public TKRObject {
   public:
    // A virtual call made while the base constructor runs would not reach the override below, so
    // this constructor calls InitProperties itself.
    TOwnItem() { InitProperties(); }

   protected:
    std::unique_ptr<TKRProperties> CreateProperties() override {
      return std::make_unique<TOwnProperties>(this);
    }
  };
  TOwnItem item;
  // The cast checks the real type; a plain null check would pass for the base kind too.
  EXPECT_NE(dynamic_cast<TOwnProperties*>(item.Properties()), nullptr);
  EXPECT_EQ(item.Properties()->Owner(), &item);
}

}  // namespace
}  // namespace kr::test
