// The visual property adapters over a designed form of the designer's session: which entities
// each adapter takes by the design-menu kind and the kind of control (constructor forms get
// nothing, report items on report pages their own anchors), what a multi-selection of a panel and
// a report item shares, and how the values are read from and written into panels, report items,
// image containers, anchors, styles and shapes.
#include "designer/properties/visual_adapters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "components/components_module.h"
#include "components/grid/grid_columns.h"
#include "designer/designer_module.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/shape.h"
#include "designer/properties/typed_props.h"
#include "designer_fixture.h"
#include "support/text_print.h"
#include "ui/controls/containers.h"
#include "ui/controls/image_panel.h"
#include "ui/grids/cell_grid.h"
#include "ui/images/image.h"
#include "ui/reports/report_items.h"
#include "ui/skins/skin_tools.h"

namespace kr {
namespace {

using comprops::TComPropCustom;
using comprops::TPropList;
namespace vuid = visualuid;

// The UID of the text property of the text group (no prefix).
constexpr const char* kVisualTextUid = "33E0A432470645899A715CE075C5FD5B";

// A container entity of a design-menu kind, with a panel of its own that its children stand on
// (stands for a constructor form, a report page and the like).
class TVisualKindBox : public TScenarioEntity {
 public:
  // The kind is whatever the test puts into Kind, so one class can stand for several containers:
  // the fixture builds one with 1 and one with 3.
  KR_CLASS(TVisualKindBox, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
  // Box sets it before the entity gets its parent and its view, so nothing built inside the box
  // meets the default 0.
  int Kind = 0;
  int GetContainerKind() const override { return Kind; }
  // The base view comes first, then the panel is hung on the parent's client panel if there is
  // one, and is handed over with SetControl last, when it already has its place. Without a parent
  // panel it is still created and set as the control, just with no parent.
  void CreateView() override {
    TScenarioEntity::CreateView();
    auto* panel = new TKRPanel(this);
    if (TKRCustomPanel* host = GetParentClientPanel()) panel->SetParent(host);
    SetControl(panel);
  }
};

// An entity whose control is an item of a report page (a report label unless told otherwise).
class TVisualReportItem : public TScenarioEntity {
 public:
  // The item is made in CreateView rather than in the constructor, because Plain decides its class
  // and can be set only once the entity exists.
  KR_CLASS(TVisualReportItem, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
  // The view goes while the item it names still stands.
  ~TVisualReportItem() override { TearDownView(); }
  // Read at the moment the view is created; a change after BuildView has no effect on the item
  // already made.
  bool Plain = false;  // a plain item rather than a label
  void CreateView() override {
    TScenarioEntity::CreateView();
    if (Plain) {
      Item = std::make_unique<TKRReportItem>();
    } else {
      Item = std::make_unique<TKRReportLabel>();
    }
    // 500 wide and 200 high. The shared selection test counts on these numbers: moving the left
    // side from 100 to 40 must give {40, 200, 540, 400}.
    Item->SetBoundsRect({100, 200, 600, 400});
    SetControl(Item.get());
  }
  // The entity owns the item, and SetControl gets just the raw pointer. A destructor's body runs
  // before the members are destroyed, which is why TearDownView there still finds the item alive.
  std::unique_ptr<TKRReportItem> Item;
};

// Every test starts from the same designed form with one entity for each case the adapters tell
// apart: decorations and a grid column on the form, a panel in a constructor box, report items and
// a shape in a report box, and a report label outside it. Tests take property lists through
// PropsOf, pick a property by UID with Prop, change it with Edit and then look at the control
// itself.
class VisualAdaptersTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    test::DesignerTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
    // checked here before anything is built on a session that may not exist.
    if (HasFatalFailure()) return;
    // The program's property manager with what the modules' starts register.
    ComponentsModule().Start();
    DesignerModule().Start();
    ASSERT_NE(nullptr, comprops::GlobalPropMan());
    const TDesignedForm designed = OpenDesignedForm();
    Form = designed.Form;
    ASSERT_NE(nullptr, Form);
    ASSERT_NE(nullptr, designed.Grid);
    Panel = AddEntity<TDecorPanel>(Form, Form, {10, 10, 110, 60});
    Label = AddEntity<TDecorLabel>(Form, Form, {120, 10, 220, 30});
    Shape = AddEntity<TDecorShape>(Form, Form, {230, 10, 330, 60});
    // The column is put together by hand because it also needs the grid's data source, which is
    // given to it before its view is built.
    Column = new TDGridEdit(designed.Grid);
    Column->SetParentEntity(designed.Grid);
    Column->SetDataSource(designed.Grid->DataSource());
    Column->BuildView();
    Column->ShowView();
    // A constructor form's panel; a report page's label, plain item and shape; a report label
    // straight on the designed form.
    Constructor = Box(1);
    // Same class as Panel, but standing in the constructor box. Comparing the two shows that the
    // container's kind decides, not the class of the entity.
    ConstructorPanel = AddEntity<TDecorPanel>(Form, Constructor, {0, 0, 50, 20});
    Page = Box(3);
    ReportLabel = ReportEntity(Page, false);
    ReportItem = ReportEntity(Page, true);
    PageShape = AddEntity<TDecorShape>(Form, Page, {0, 0, 50, 20});
    LooseLabel = ReportEntity(Form, false);
    // Comes last, when all the entities are in place, so the tests begin with the form's pending
    // work done.
    Run();
  }
  // Lists and the selection go first, while the manager and the entities they were made from still
  // stand; the forms close after that. The checks for null matter because googletest calls
  // TearDown even when SetUp stopped at a fatal failure, and then the manager or the session may
  // be missing.
  void TearDown() override {
    Selection.reset();
    Lists.clear();
    if (comprops::GlobalPropMan()) ComponentsModule().Stop();
    if (Session()) test::CloseFormsAfter(Session(), 0);
    test::DesignerTest::TearDown();
  }

  TVisualKindBox* Box(int kind) {
    auto* box = new TVisualKindBox(Form);
    box->Kind = kind;
    box->SetParentEntity(Form);
    box->BuildView();
    box->ShowView();
    return box;
  }
  // Plain is set before BuildView, since the choice between a label and a plain item is made while
  // the view is created. The parent serves both as the constructor argument and as the parent
  // entity.
  TVisualReportItem* ReportEntity(TCustomScenarioEntity* parent, bool plain) {
    auto* entity = new TVisualReportItem(parent);
    entity->Plain = plain;
    entity->SetParentEntity(parent);
    entity->BuildView();
    return entity;
  }

  // The entity's properties from the program's manager, kept until the test ends.
  TPropList& PropsOf(TObject* entity) {
    // Each call asks the manager for a new list, so two calls for one entity give separate
    // property objects. The vector holds pointers, so a reference returned earlier stays valid
    // when a later call makes the vector grow; tests rely on this when they hold the lists of a
    // panel and an item together.
    Lists.push_back(comprops::GlobalPropMan()->GetEntityProps(entity));
    return *Lists.back();
  }
  template <class T>
  T& Prop(TPropList& list, const char* id) {
    // ASSERT_NE can't be used in a function that returns a value, so a missing property is
    // reported with its UID and the throw ends the test. A property of another class ends it too,
    // as the cast to a reference throws std::bad_cast.
    TComPropCustom* prop = list.FindProp(id);
    EXPECT_NE(nullptr, prop) << id;
    if (!prop) throw std::runtime_error("no property");
    return dynamic_cast<T&>(*prop);
  }
  // Sets the value as an editor does and lets the adapter write it.
  static void Edit(TCPropInteger& prop, std::int32_t value) {
    // Both steps are needed: WriteValue puts the value into the property, and NotifyEdited has the
    // adapter pass it on to the control.
    prop.WriteValue(value);
    prop.NotifyEdited();
  }
  static void Edit(TCPropBoolean& prop, bool value) {
    prop.WriteValue(value);
    prop.NotifyEdited();
  }
  static void Edit(TCPropColor& prop, std::int32_t value) {
    prop.WriteValue(value);
    prop.NotifyEdited();
  }

  // The entities are plain pointers that the fixture doesn't delete; they are created with the
  // form, or something standing on it, as the constructor argument.
  TDesignListForm* Form = nullptr;
  TDecorPanel* Panel = nullptr;
  TDecorLabel* Label = nullptr;
  TDecorShape* Shape = nullptr;
  TDGridEdit* Column = nullptr;
  TVisualKindBox* Constructor = nullptr;
  TDecorPanel* ConstructorPanel = nullptr;
  TVisualKindBox* Page = nullptr;
  TVisualReportItem* ReportLabel = nullptr;
  TVisualReportItem* ReportItem = nullptr;
  TDecorShape* PageShape = nullptr;
  TVisualReportItem* LooseLabel = nullptr;
  // Held by pointer so that the references PropsOf gives out survive growth of the vector.
  std::vector<std::unique_ptr<TPropList>> Lists;
  std::unique_ptr<comprops::TSelectionProps> Selection;
};

// --- Acceptance ----------------------------------------------------------------------------------

TEST_F(VisualAdaptersTest, EachEntityGetsTheGroupsOfItsKindAndControl) {
  // One property stands for each adapter's group.
  enum TGroup { gBase, gText, gDesign, gImage, gReport, gShape, kGroups };
  // Rows follow the order of TGroup, as the loop uses the group's number as the row index. Two
  // UIDs per row catch a group that arrives only in part; the text group has a single mark, so it
  // is repeated to fill the row.
  const char* const marks[kGroups][2] = {{vuid::kLeft, vuid::kSideBottom},
                                         {kVisualTextUid, kVisualTextUid},
                                         {vuid::kAnchorLeft, vuid::kSkinStyle},
                                         {vuid::kImage, vuid::kImageProportional},
                                         {vuid::kReportAnchorLeft, vuid::kReportAnchorBottom},
                                         {vuid::kShapeType, vuid::kShapeAntialiased}};
  struct Case {
    const char* label;
    TObject* entity;
    bool groups[kGroups];  // base, text, design, image, report anchors, shape
  };
  // An empty {} sets all six flags to false, so such an entity must have none of the marks. The
  // two shapes differ only in where they stand: on the form the shape has base, design and shape
  // properties, on the report page it loses the last group and keeps the other two.
  const Case cases[] = {
      {"a panel of a constructor form gets nothing", ConstructorPanel, {}},
      {"a decoration panel (an image panel)", Panel, {true, true, true, true, false, false}},
      {"a decoration label", Label, {true, true, true, true, false, false}},
      {"a shape of a designed form", Shape, {true, false, true, false, false, true}},
      {"a shape on a report page is no decoration shape", PageShape,
       {true, false, true, false, false, false}},
      {"a grid header column", Column, {true, true, true, true, false, false}},
      {"a report label on a report page", ReportLabel, {true, true, false, false, true, false}},
      {"a plain report item on a report page", ReportItem,
       {true, false, false, false, true, false}},
      {"a report label outside report pages has no report anchors", LooseLabel,
       {true, true, false, false, false, false}},
      {"a control itself is no entity", Panel->GetControl(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NE(nullptr, c.entity);
    TPropList& props = PropsOf(c.entity);
    // Absence is checked as strictly as presence. The number in a failure message is the TGroup
    // value, so "group 4" means the report anchors.
    for (int group = 0; group < kGroups; ++group) {
      for (const char* id : marks[group]) {
        EXPECT_EQ(c.groups[group], props.FindProp(id) != nullptr) << "group " << group;
      }
    }
  }
}

// The common list is the intersection of both entities' groups. The panel has base, text, design
// and image, the report label has base, text and report anchors, so base and text remain. One or
// more marks of each other group are then looked for and must be missing.
TEST_F(VisualAdaptersTest, APanelAndAReportItemShareTheSizeButNotTheAnchors) {
  Selection = comprops::GlobalPropMan()->GetSelectionProps({Panel, ReportLabel});
  TPropList* common = Selection->GetFirstProps();
  ASSERT_NE(nullptr, common);
  for (const char* shared : {vuid::kLeft, vuid::kTop, vuid::kWidth, vuid::kHeight, vuid::kBackColor,
                             vuid::kFrameStyle, vuid::kSideLeft, kVisualTextUid}) {
    EXPECT_NE(nullptr, common->FindProp(shared)) << shared;
  }
  for (const char* apart : {vuid::kAnchorLeft, vuid::kSkinStyle, vuid::kReportAnchorLeft,
                            vuid::kImage}) {
    EXPECT_EQ(nullptr, common->FindProp(apart)) << apart;
  }
  // The first entity's values; an edit reaches both, each in its own units and setters.
  Selection->ReadAll();
  auto& left = Prop<TCPropInteger>(*common, vuid::kLeft);
  EXPECT_EQ(10, left.Value());
  Edit(left, 40);
  auto* panel = dynamic_cast<TKRCustomPanel*>(Panel->GetControl());
  // The move must keep each entity's own width: the panel stays 100 wide, and the item goes from
  // 100..600 to 40..540, still 500 wide.
  EXPECT_EQ(40, panel->Left());
  EXPECT_EQ(100, panel->Width());
  EXPECT_EQ((plat::TRect{40, 200, 540, 400}), ReportLabel->Item->Bounds());
}

// An empty selection is a normal state: there is no first list, and ReadAll must get through with
// no adapters to ask.
TEST_F(VisualAdaptersTest, NothingSelectedGivesNoProperties) {
  Selection = comprops::GlobalPropMan()->GetSelectionProps({});
  EXPECT_EQ(nullptr, Selection->GetFirstProps());
  Selection->ReadAll();
  EXPECT_EQ(0, Selection->AdapterCount());
}

// --- Size and frame ------------------------------------------------------------------------------

TEST_F(VisualAdaptersTest, ReportItemExtentsReadNotBelowZeroAndMovesKeepThem) {
  struct Case {
    const char* label;
    plat::TRect before;
    // With no id nothing is written, so that case also shows that reading leaves an inverted
    // rectangle as it is: {50, 60, 20, 30} has extents of -30, read as 0, and its sides stay put.
    const char* id;  // nil: only read
    std::int32_t value;
    plat::TRect after;
    std::int32_t width, height;  // read afterwards
  };
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // Left and top shift the whole rectangle, width and height move one side. Width -30 from left 10
  // puts the right side at -20, and the extent then reads 0, not -30. In the last case kMax - 10
  // plus kMax would overflow 32 bits, so the right side stops at kMax and the width reads 10.
  const Case cases[] = {
      {"a right side left of the left one reads as width 0", {50, 60, 20, 30}, nullptr, 0,
       {50, 60, 20, 30}, 0, 0},
      {"moving left keeps the width", {10, 20, 110, 70}, vuid::kLeft, 200, {200, 20, 300, 70},
       100, 50},
      {"moving up keeps the height", {10, 20, 110, 70}, vuid::kTop, -5, {10, -5, 110, 45}, 100,
       50},
      {"a width moves the right side", {10, 20, 110, 70}, vuid::kWidth, 30, {10, 20, 40, 70}, 30,
       50},
      {"a height moves the bottom", {10, 20, 110, 70}, vuid::kHeight, 0, {10, 20, 110, 20}, 100,
       0},
      {"a negative width puts the right side left of the left one", {10, 20, 110, 70},
       vuid::kWidth, -30, {10, 20, -20, 70}, 0, 50},
      {"a far width stops at the largest coordinate", {kMax - 10, 0, kMax - 5, 10}, vuid::kWidth,
       kMax, {kMax - 10, 0, kMax, 10}, 10, 10},
  };
  // One list serves all the cases, so its properties still hold the previous case's values. After
  // the first case the width property holds 0, yet moving left must keep 100: the adapter has to
  // take the extent from the item's bounds, not from the list.
  TPropList& props = PropsOf(ReportItem);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReportItem->Item->SetBoundsRect(c.before);
    if (c.id) {
      auto& prop = Prop<TCPropInteger>(props, c.id);
      Edit(prop, c.value);
    }
    EXPECT_EQ(c.after, ReportItem->Item->Bounds());
    // The bounds were changed behind these two properties, so they are read again before their
    // values are compared.
    props.FindProp(vuid::kWidth)->ReadValue();
    props.FindProp(vuid::kHeight)->ReadValue();
    EXPECT_EQ(c.width, Prop<TCPropInteger>(props, vuid::kWidth).Value());
    EXPECT_EQ(c.height, Prop<TCPropInteger>(props, vuid::kHeight).Value());
  }
}

// A side is one bit of a shared mask. Starting from all sides and then from none shows that a
// write changes its own bit and doesn't replace the mask, for the panel and the report item alike.
TEST_F(VisualAdaptersTest, OneSideSwitchedOffKeepsTheOtherSides) {
  auto* panel = dynamic_cast<TKRCustomPanel*>(Panel->GetControl());
  TKRReportItem* item = ReportItem->Item.get();
  TPropList& panelProps = PropsOf(Panel);
  TPropList& itemProps = PropsOf(ReportItem);
  struct Case {
    const char* id;
    TSkinBoxSides bit;
  };
  const Case sides[] = {{vuid::kSideLeft, fsLeft},
                        {vuid::kSideRight, fsRight},
                        {vuid::kSideTop, fsTop},
                        {vuid::kSideBottom, fsBottom}};
  for (const Case& c : sides) {
    SCOPED_TRACE(c.id);
    // Set afresh for each side, because the previous pass left a single bit in both masks.
    panel->SetSides(fsAllSides);
    item->SetFrameSides(fsAllSides);
    for (TPropList* props : {&panelProps, &itemProps}) {
      auto& side = Prop<TCPropBoolean>(*props, c.id);
      side.ReadValue();
      EXPECT_TRUE(side.Value());
      Edit(side, false);
    }
    EXPECT_EQ(fsAllSides & ~c.bit, panel->Sides());
    EXPECT_EQ(fsAllSides & ~c.bit, item->FrameSides());
    // Switched on again, only that side comes back.
    panel->SetSides(0);
    // The properties still hold false from the first half, so writing true is a real change. From
    // an empty mask the result must be exactly this one bit.
    item->SetFrameSides(0);
    for (TPropList* props : {&panelProps, &itemProps}) {
      Edit(Prop<TCPropBoolean>(*props, c.id), true);
    }
    EXPECT_EQ(c.bit, panel->Sides());
    EXPECT_EQ(c.bit, item->FrameSides());
  }
}

// Both entities take the same property UIDs, but their controls keep the values under different
// names: the panel has FrameColor1 and Frame where the item has FrameColor and FrameStyle. The
// checks therefore go to the controls, not to the properties.
TEST_F(VisualAdaptersTest, ColoursFrameAndTransparencyReachPanelsAndReportItems) {
  auto* panel = dynamic_cast<TKRCustomPanel*>(Panel->GetControl());
  TKRReportItem* item = ReportItem->Item.get();
  // The element type is spelled out because the two pointers are of different classes, and a bare
  // braced list of them has no common type for the loop to deduce.
  for (TObject* entity : std::vector<TObject*>{Panel, ReportItem}) {
    TPropList& props = PropsOf(entity);
    Edit(Prop<TCPropColor>(props, vuid::kBackColor), 0x112233);
    Edit(Prop<TCPropColor>(props, vuid::kFrameColor), 0x445566);
    Edit(Prop<TCPropInteger>(props, vuid::kFrameWidth), 3);
    Edit(Prop<TCPropBoolean>(props, vuid::kTransparent), true);
    auto& style = Prop<TCPropFrameStyle>(props, vuid::kFrameStyle);
    // Edit has no overload for frame styles, so its two steps are written out.
    style.WriteValue(fsDashDot);
    style.NotifyEdited();
  }
  EXPECT_EQ(0x112233, panel->Color());
  EXPECT_EQ(0x445566, panel->FrameColor1());
  EXPECT_EQ(3, panel->FrameWidth());
  EXPECT_TRUE(panel->Transparent());
  EXPECT_EQ(fsDashDot, panel->Frame());
  EXPECT_EQ(0x112233, item->Color());
  EXPECT_EQ(0x445566, item->FrameColor());
  EXPECT_EQ(3, item->FrameWidth());
  EXPECT_TRUE(item->Transparent());
  EXPECT_EQ(fsDashDot, item->FrameStyle());
  // Read back from a fresh list.
  TPropList& again = PropsOf(ReportItem);
  again.FindProp(vuid::kFrameStyle)->ReadValue();
  again.FindProp(vuid::kTransparent)->ReadValue();
  EXPECT_EQ(fsDashDot, Prop<TCPropFrameStyle>(again, vuid::kFrameStyle).Value());
  EXPECT_TRUE(Prop<TCPropBoolean>(again, vuid::kTransparent).Value());
}

// --- Anchors and style ---------------------------------------------------------------------------

TEST_F(VisualAdaptersTest, AnchorsAreAddedAndRemovedOneAtATime) {
  auto* panel = dynamic_cast<TKRCustomPanel*>(Panel->GetControl());
  TKRReportItem* item = ReportLabel->Item.get();
  TPropList& panelProps = PropsOf(Panel);
  TPropList& itemProps = PropsOf(ReportLabel);
  struct Case {
    const char* panelId;
    const char* itemId;
    std::uint8_t bit;
  };
  const Case cases[] = {{vuid::kAnchorLeft, vuid::kReportAnchorLeft, plat::akLeft},
                        {vuid::kAnchorTop, vuid::kReportAnchorTop, plat::akTop},
                        {vuid::kAnchorRight, vuid::kReportAnchorRight, plat::akRight},
                        {vuid::kAnchorBottom, vuid::kReportAnchorBottom, plat::akBottom}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panelId);
    // Both start with left and top, so the first two cases remove an anchor and the last two add
    // one. Left gives top alone; right gives left, top and right.
    panel->SetAnchors(plat::akLeft | plat::akTop);
    item->Anchors = plat::akLeft | plat::akTop;
    const bool was = (c.bit & (plat::akLeft | plat::akTop)) != 0;
    auto& panelAnchor = Prop<TCPropBoolean>(panelProps, c.panelId);
    auto& itemAnchor = Prop<TCPropBoolean>(itemProps, c.itemId);
    panelAnchor.ReadValue();
    itemAnchor.ReadValue();
    EXPECT_EQ(was, panelAnchor.Value());
    EXPECT_EQ(was, itemAnchor.Value());
    Edit(panelAnchor, !was);
    Edit(itemAnchor, !was);
    // The bit operations give an int, so the result is brought back to the byte the anchors are
    // kept in.
    const std::uint8_t expected = static_cast<std::uint8_t>(
        was ? ((plat::akLeft | plat::akTop) & ~c.bit) : (plat::akLeft | plat::akTop | c.bit));
    EXPECT_EQ(expected, panel->Anchors());
    EXPECT_EQ(expected, item->Anchors);
  }
}

TEST_F(VisualAdaptersTest, TheStyleOffersTwelveSkinKindsAndIsStoredWithThePanel) {
  auto* panel = dynamic_cast<TKRCustomPanel*>(Panel->GetControl());
  TPropList& props = PropsOf(Panel);
  auto& style = Prop<TCPropEnum>(props, vuid::kSkinStyle);
  ASSERT_EQ(12u, style.Items().size());
  // The position in the list is the kind itself, so a picked row can be stored without a table of
  // its own. The captions must be the names the skin manager declares, and no row has a picture.
  for (std::uint8_t kind = 0; kind < 12; ++kind) {
    EXPECT_EQ(kind, style.Items()[kind].Value);
    EXPECT_TEXT_EQ(SkinManager().GetSkinDecl(kind).Name, style.Items()[kind].Caption);
    EXPECT_EQ("", style.Items()[kind].ImageAddr);
  }
  // Cleared first, so that the true found after the edit can come only from writing the style.
  panel->SkinTypeAssigned = false;
  // Only the low byte of the value is a kind.
  Edit(style, 0x100 | skGroupBox);
  EXPECT_EQ(skGroupBox, panel->SkinType());
  EXPECT_TRUE(panel->SkinTypeAssigned);
  // The kind is changed past the property, so the value must come from ReadValue and not from the
  // earlier edit.
  panel->SetSkinType(skTab);
  style.ReadValue();
  EXPECT_EQ(skTab, style.Value());
}

// --- Images --------------------------------------------------------------------------------------

TEST_F(VisualAdaptersTest, ScalingBitsBorderAndPictureAreWrittenWithTheirChangedParts) {
  TKRImageContainer& image = dynamic_cast<TKRCustomImagePanel*>(Panel->GetControl())->Image();
  TPropList& props = PropsOf(Panel);
  struct Case {
    const char* label;
    TKRImageStyle before;
    const char* id;
    bool value;
    TKRImageStyle after;
  };
  // The stretch property stands for isStretch alone when read: a style of shrink and proportional
  // reads as off, and switching it on exchanges shrink for stretch. Switching it off clears both
  // bits, while fill and proportional pass through untouched.
  const Case cases[] = {
      {"scaling off clears stretch and shrink, keeps proportions",
       isStretch | isShrink | isProportional | isFill, vuid::kImageStretch, false,
       isProportional | isFill},
      {"scaling on replaces shrink by stretch", isShrink | isProportional, vuid::kImageStretch,
       true, isStretch | isProportional},
      {"proportions off keep stretching", isStretch | isProportional, vuid::kImageProportional,
       false, isStretch},
      {"proportions on", isShrink, vuid::kImageProportional, true, isShrink | isProportional},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    image.SetStyle(c.before);
    // Cleared after SetStyle, so the flag checked below tells of the edit and not of the
    // preparation.
    image.ModifyFlags = 0;
    auto& prop = Prop<TCPropBoolean>(props, c.id);
    prop.ReadValue();
    // Makes sure the edit is a real change; a property that already read as the target value would
    // prove nothing.
    EXPECT_NE(c.value, prop.Value());
    Edit(prop, c.value);
    EXPECT_EQ(c.after, image.Style());
    EXPECT_EQ(imfStyle, image.ModifyFlags);
  }
  // Cleared once for the border and the picture together. The flags add up, which is why the check
  // after the picture expects imfBorder beside imfImage.
  image.ModifyFlags = 0;
  Edit(Prop<TCPropInteger>(props, vuid::kImageBorder), 4);
  EXPECT_EQ(4, image.Border());
  EXPECT_EQ(imfBorder, image.ModifyFlags);

  // The container takes a copy of the picture; reading gives the property a copy of its own.
  auto& picture = Prop<TCPropImage>(props, vuid::kImage);
  auto made = std::make_unique<TKRImage>();
  made->SetAddress("res>error", 0);
  // The property takes over the picture here, and made is empty afterwards.
  picture.WriteImage(std::move(made));
  picture.NotifyEdited();
  ASSERT_NE(nullptr, image.Image());
  EXPECT_NE(picture.Image(), image.Image());
  EXPECT_EQ(imfImage | imfBorder, image.ModifyFlags);
  // The property's own picture is dropped first, so the one found after ReadValue must come from
  // the container.
  picture.SetImage(nullptr);
  picture.ReadValue();
  ASSERT_NE(nullptr, picture.Image());
  EXPECT_NE(picture.Image(), image.Image());
  EXPECT_FALSE(picture.Image()->IsEmpty());
}

// A header column has no image container as its control, so the image properties go to the icon at
// index 0 of its left icons. After the edit that icon must exist with border 2, while the right
// icons still have none at that index.
TEST_F(VisualAdaptersTest, AHeaderColumnsPictureIsItsFirstLeftIcon) {
  auto* header = dynamic_cast<TGridColumn*>(Column->GetControl());
  ASSERT_NE(nullptr, header);
  TPropList& props = PropsOf(Column);
  Edit(Prop<TCPropInteger>(props, vuid::kImageBorder), 2);
  TKRImageContainer* icon = header->LeftIcons().IconOrNil(0);
  ASSERT_NE(nullptr, icon);
  EXPECT_EQ(2, icon->Border());
  EXPECT_EQ(nullptr, header->RightIcons().IconOrNil(0));
  // The caption is the column's text.
  auto& text = Prop<TCPropString>(props, kVisualTextUid);
  text.WriteValue("Имя клиента");
  text.NotifyEdited();
  EXPECT_TEXT_EQ("Имя клиента", header->Caption().Text());
}

// --- Shapes --------------------------------------------------------------------------------------

TEST_F(VisualAdaptersTest, TheShapesFigureIsWrittenThroughItsSettersAndReadBack) {
  auto* shape = dynamic_cast<TKRShape*>(Shape->GetControl());
  ASSERT_NE(nullptr, shape);
  TPropList& props = PropsOf(Shape);
  auto& type = Prop<TCPropEnum>(props, vuid::kShapeType);
  ASSERT_EQ(2u, type.Items().size());
  EXPECT_TEXT_EQ("Эллипс", type.Items()[1].Caption);
  EXPECT_EQ(3u, Prop<TCPropEnum>(props, vuid::kShapeGradient).Items().size());
  Edit(type, 0x200 | kShapeEllipse);  // the low byte
  Edit(Prop<TCPropEnum>(props, vuid::kShapeGradient), kShapeGradientVertical);
  Edit(Prop<TCPropColor>(props, vuid::kShapeColor), 0x0000FF);
  Edit(Prop<TCPropColor>(props, vuid::kShapeColor2), 0x00FF00);
  // The limit is applied on the shape's side: 300 is stored as 255, and the new list below reads
  // 255 as well, so the property shows what the shape really keeps.
  Edit(Prop<TCPropInteger>(props, vuid::kShapeTransparency), 300);  // the shape keeps 0..255
  Edit(Prop<TCPropInteger>(props, vuid::kShapeTransparency2), 40);
  Edit(Prop<TCPropInteger>(props, vuid::kShapeRoundSize), 7);
  Edit(Prop<TCPropBoolean>(props, vuid::kShapeAntialiased), false);
  EXPECT_EQ(kShapeEllipse, shape->ShapeType());
  EXPECT_EQ(kShapeGradientVertical, shape->Gradient());
  EXPECT_EQ(0x0000FF, shape->ShapeColor());
  EXPECT_EQ(0x00FF00, shape->ShapeColor2());
  EXPECT_EQ(255, shape->Transparency());
  EXPECT_EQ(40, shape->Transparency2());
  EXPECT_EQ(7, shape->RoundSize());
  EXPECT_FALSE(shape->Antialiased());
  TPropList& again = PropsOf(Shape);
  // Reads every property of the entity, not just those of the shape group, so each adapter's
  // reading gets a run on a shape.
  for (int i = 0; i < again.Count(); ++i) again.GetPropAt(i)->ReadValue();
  EXPECT_EQ(kShapeEllipse, Prop<TCPropEnum>(again, vuid::kShapeType).Value());
  EXPECT_EQ(255, Prop<TCPropInteger>(again, vuid::kShapeTransparency).Value());
  EXPECT_FALSE(Prop<TCPropBoolean>(again, vuid::kShapeAntialiased).Value());
}

// --- The catalogue -------------------------------------------------------------------------------

TEST_F(VisualAdaptersTest, EveryRegisteredPropertyHasAUidOfItsOwn) {
  // The designer's start registers its adapters once, however often it runs.
  const int classes = comprops::GlobalPropMan()->Classes().Count();
  // SetUp has already started the module once, so this is a repeated start; a second registration
  // would show as a larger class count.
  DesignerModule().Start();
  EXPECT_EQ(classes, comprops::GlobalPropMan()->Classes().Count());
  std::unique_ptr<TPropList> all;
  // Nothing here compares the UIDs directly: the check is that the manager can gather the
  // properties of all registered classes into one list without throwing.
  ASSERT_NO_THROW(all = comprops::GlobalPropMan()->GetAllProps());
  // Thirteen base, fifteen text, five design-panel, four image, four report and eight shape
  // properties at least.
  EXPECT_GE(all->Count(), 13 + 15 + 5 + 4 + 4 + 8);
}

}  // namespace
}  // namespace kr
