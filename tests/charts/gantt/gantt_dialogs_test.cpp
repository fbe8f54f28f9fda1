// The Gantt list template's dialog on the headless back end over the Gantt tree's fixture, driven
// by synthetic input: the elements page's rows and action states, a band added (OK and
// cancelled) and an element edited on a copy, moving up and down; the band dialog's load and
// apply (the vertical range in order, a border that does not read refused), its visual page's
// font styles and label place; the graph dialog's name and parts.
#include "charts/gantt/gantt_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "charts/gantt/gantt_adapters.h"
#include "components/attr/dp_attr.h"
#include "components/base/prop_editor_panel.h"
#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "components/trees/tree_item_panels.h"
#include "designer/properties/typed_props.h"
#include "foundation/base/errors.h"
#include "gantt_tree_fixture.h"
#include "platform/gui/font.h"
#include "platform/gui/keys.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/controls/text_container.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

constexpr std::int32_t kStalled = -99;

class GanttDialogsTest : public GanttTreeFixture {
 protected:
  void SetUp() override {
    GanttTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    Script.Install([] { return EndModalForms(kStalled); }, true);
    Item = dynamic_cast<TDPTreeItemGantt*>(Tree->RootTemplate()->Child(0));
    ASSERT_NE(nullptr, Item);
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    Page.reset();
    GanttTreeFixture::TearDown();
  }

  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  // The clock moves on after each click, so that two clicks never make a double click.
  void ClickNow(plat::TControl* control) {
    const plat::TPoint point = Centre(control);
    Backend->MouseMove(point);
    Backend->Click(point);
    Clock->Advance(1000);
  }
  // A step on the modal dialog of the class now running.
  template <class T>
  void OnDialog(std::function<void(T*)> act) {
    Step([act = std::move(act)] {
      T* dialog = ModalFormOf<T>();
      ASSERT_NE(nullptr, dialog) << "no dialog runs";
      act(dialog);
    });
  }
  template <class T>
  void ClickOn(std::function<plat::TControl*(T*)> control) {
    OnDialog<T>([this, control](T* dialog) { ClickNow(control(dialog)); });
  }
  // The edit's text replaced by typing; Tab ends the edit.
  template <class T>
  void TypeInto(std::function<TKREdit*(T*)> edit, const std::string& text) {
    OnDialog<T>([edit](T* dialog) { edit(dialog)->SetFocus(); });
    Step([this, text] {
      Backend->TypeText(Utf8(text));
      Backend->Key(plat::VK_TAB);
    });
  }
  void ExpectScriptDone() {
    EXPECT_TRUE(Script.Steps.empty());
    EXPECT_FALSE(Script.Stalled);
    Script.Steps.clear();
    Script.Stalled = false;
  }

  // The elements page over the fixture's template, on the main window.
  TDPGanttItemBandsPropPanel& ShowPage() {
    Page = std::make_unique<TDPGanttItemBandsPropPanel>(nullptr, Item);
    Page->SetParent(plat::Application().MainForm);
    Page->SetBounds(0, 0, 400, 200);
    Page->LoadValues();
    Run();
    return *Page;
  }
  TKRTreeItem* Row(int i) const {
    return dynamic_cast<TKRTreeItem*>(Page->List()->Items()->GetItem(i));
  }
  static std::string Cell(TKRTreeItem* row, int column) {
    TKRItemValue* value = row->ValueAt(column);
    return value && value->TextContainer() ? value->TextContainer()->Text() : std::string();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < Page->List()->Items()->Count(); ++i) names.push_back(Cell(Row(i), 1));
    return names;
  }
  TGanttBand* FirstBand() const { return dynamic_cast<TGanttBand*>(Item->Element(0)); }
  // An element of the graph kind with a data part over "Количество".
  TGanttGraphic* AddGraphic(const std::string& name) {
    auto graphic = std::make_unique<TGanttGraphic>();
    graphic->Name = name;
    graphic->SetPart(kGanttDataDP, AttrPart(Amount));
    return static_cast<TGanttGraphic*>(Item->AddElement(std::move(graphic)));
  }

  TIdleScript Script;
  TDPTreeItemGantt* Item = nullptr;
  std::unique_ptr<TDPGanttItemBandsPropPanel> Page;
};

// --- The elements page -------------------------------------------------------------------------

// A row shows the colour dot (the symbol font's bullet in the element's colour), the name or the
// numbered fallback of its kind, and the display names of its parts; the two edits need a row.
TEST_F(GanttDialogsTest, RowsShowTheDotTheNameAndThePartsAndActionsFollowTheSelection) {
  auto unnamed = std::make_unique<TGanttBand>();
  unnamed->Color = 0x00FF00;
  Item->AddElement(std::move(unnamed));  // Index 1, no parts
  AddGraphic(std::string());             // Index 2
  TDPGanttItemBandsPropPanel& page = ShowPage();
  EXPECT_TEXT_EQ("Диапазоны", page.Caption());
  ASSERT_EQ(3, page.List()->Items()->Count());
  EXPECT_EQ((std::vector<std::string>{"план", "Диапазон 1", "График 2"}), Names());

  TKRTextContainer* dot = Row(1)->ValueAt(0)->TextContainer();
  ASSERT_NE(nullptr, dot);
  EXPECT_EQ("l", dot->Text());
  ASSERT_NE(nullptr, dot->Font());
  EXPECT_EQ("Wingdings", dot->Font()->Name());
  EXPECT_EQ(14, dot->Font()->Size());
  EXPECT_EQ(0x00FF00, static_cast<std::int32_t>(dot->Font()->Color()));
  EXPECT_EQ(0xFF0000, static_cast<std::int32_t>(Row(0)->ValueAt(0)->TextContainer()->Font()->Color()));

  TGanttBand* band = FirstBand();
  const std::string start = band->GetPart(kGanttStartDP)->GetDisplayName();
  const std::string end = band->GetPart(kGanttEndDP)->GetDisplayName();
  EXPECT_FALSE(start.empty());
  EXPECT_TEXT_EQ(start + " - " + end, Cell(Row(0), 2));
  EXPECT_TEXT_EQ("", Cell(Row(1), 2)) << "a band without a start part";
  EXPECT_TEXT_EQ(Item->Element(2)->GetPart(kGanttDataDP)->GetDisplayName(), Cell(Row(2), 2));

  std::vector<std::string> captions;
  for (TKRAction* action : {page.AddBandAction(), page.AddGraphicAction(), page.EditAction(),
                            page.DeleteAction(), page.UpAction(), page.DownAction()}) {
    captions.push_back(action->Caption());
  }
  EXPECT_EQ((std::vector<std::string>{"Добавить полоску", "Добавить график", "Изменить",
                                      "Удалить", "Вверх", "Вниз"}),
            captions);
  const auto states = [&] {
    return std::vector<bool>{page.AddBandAction()->Enabled(), page.AddGraphicAction()->Enabled(),
                             page.EditAction()->Enabled(), page.DeleteAction()->Enabled()};
  };
  EXPECT_EQ((std::vector<bool>{true, true, false, false}), states()) << "nothing selected";
  page.List()->SelectItem(Row(1));
  EXPECT_EQ((std::vector<bool>{true, true, true, true}), states()) << "a row selected";
  page.LoadValues();
  EXPECT_EQ((std::vector<bool>{true, true, false, false}), states()) << "after a reload";
}

// Up and down move the selected element and reload the list, keeping its Index; without a
// selection they do nothing.
TEST_F(GanttDialogsTest, UpAndDownMoveTheSelectedElementAndReload) {
  AddGraphic("второй");
  AddGraphic("третий");
  TDPGanttItemBandsPropPanel& page = ShowPage();
  page.UpAction()->Execute();
  page.DownAction()->Execute();
  EXPECT_EQ((std::vector<std::string>{"план", "второй", "третий"}), Names());

  page.List()->SelectItem(Row(2));
  page.UpAction()->Execute();
  EXPECT_EQ((std::vector<std::string>{"план", "третий", "второй"}), Names());
  EXPECT_TEXT_EQ("третий", Item->Element(1)->Name);
  EXPECT_EQ(2, Item->Element(1)->Index) << "the index stays";
  EXPECT_EQ(Item->Element(1), page.SelectedElement()) << "the moved row stays selected";

  page.UpAction()->Execute();
  page.UpAction()->Execute();  // first already
  EXPECT_EQ((std::vector<std::string>{"третий", "план", "второй"}), Names());
  page.DownAction()->Execute();
  page.DownAction()->Execute();
  page.DownAction()->Execute();  // last already
  EXPECT_EQ((std::vector<std::string>{"план", "второй", "третий"}), Names());
}

// A band added with its dialog cancelled leaves the template as it was; with OK it joins with its
// typed name and two attribute parts, and its row is selected.
TEST_F(GanttDialogsTest, ABandAddedJoinsOnlyOnOk) {
  TDPGanttItemBandsPropPanel& page = ShowPage();
  TypeInto<TDPGanttBandPropDialog>([](auto* d) { return d->NameEdit(); }, "отменён");
  ClickOn<TDPGanttBandPropDialog>([](auto* d) { return d->ButtonCancel; });
  page.AddBandAction()->Execute();
  ExpectScriptDone();
  EXPECT_EQ(1, Item->ElementCount());
  EXPECT_EQ(1, page.List()->Items()->Count());

  OnDialog<TDPGanttBandPropDialog>([](TDPGanttBandPropDialog* dialog) {
    EXPECT_TEXT_EQ("Свойства диапазона", dialog->GetCaption()->Text());
    EXPECT_TRUE(dialog->AutoPlaceBox()->Checked());
    EXPECT_FALSE(dialog->UpperSpin()->Enabled());
    EXPECT_TRUE(dialog->MoveLeftBox()->Checked());
    EXPECT_TRUE(dialog->MoveRightBox()->Checked());
  });
  TypeInto<TDPGanttBandPropDialog>([](auto* d) { return d->NameEdit(); }, "факт");
  ClickOn<TDPGanttBandPropDialog>([](auto* d) { return d->MoveLeftBox(); });
  ClickOn<TDPGanttBandPropDialog>([](auto* d) { return d->ButtonOk; });
  page.AddBandAction()->Execute();
  ExpectScriptDone();
  ASSERT_EQ(2, Item->ElementCount());
  auto* added = dynamic_cast<TGanttBand*>(Item->Element(1));
  ASSERT_NE(nullptr, added);
  EXPECT_TEXT_EQ("факт", added->Name);
  EXPECT_EQ(2, added->AllowedMoves) << "the left edge is fixed";
  EXPECT_EQ(1, added->Index);
  EXPECT_EQ(Item, added->Owner);
  EXPECT_NE(nullptr, dynamic_cast<TDPAttr*>(added->GetPart(kGanttStartDP)));
  EXPECT_NE(nullptr, dynamic_cast<TDPAttr*>(added->GetPart(kGanttEndDP)));
  EXPECT_EQ(nullptr, added->GetPart(kGanttLabelDP));
  EXPECT_EQ((std::vector<std::string>{"план", "факт"}), Names());
  EXPECT_EQ(added, page.SelectedElement());
}

// A graph added with OK gets its data and maximum parts and the typed name.
TEST_F(GanttDialogsTest, AGraphAddedGetsItsTwoParts) {
  TDPGanttItemBandsPropPanel& page = ShowPage();
  OnDialog<TDPGanttGraphicPropDialog>([](TDPGanttGraphicPropDialog* dialog) {
    EXPECT_TEXT_EQ("Свойства графика", dialog->GetCaption()->Text());
    EXPECT_NE(nullptr, dialog->DataPage()->WorkingPart());
  });
  TypeInto<TDPGanttGraphicPropDialog>([](auto* d) { return d->NameEdit(); }, "остаток");
  ClickOn<TDPGanttGraphicPropDialog>([](auto* d) { return d->ButtonOk; });
  page.AddGraphicAction()->Execute();
  ExpectScriptDone();
  ASSERT_EQ(2, Item->ElementCount());
  auto* added = dynamic_cast<TGanttGraphic*>(Item->Element(1));
  ASSERT_NE(nullptr, added);
  EXPECT_TEXT_EQ("остаток", added->Name);
  EXPECT_NE(nullptr, dynamic_cast<TDPAttr*>(added->GetPart(kGanttDataDP)));
  EXPECT_NE(nullptr, dynamic_cast<TDPAttr*>(added->GetPart(kGanttMaximumDP)));
}

// An element edited and cancelled is untouched (the dialog edits a copy); edited with OK it takes
// the copy's values and keeps its index and its row shows the new name.
TEST_F(GanttDialogsTest, AnElementIsEditedOnACopy) {
  TDPGanttItemBandsPropPanel& page = ShowPage();
  TGanttBand* band = FirstBand();
  TCustomDataPart* startPart = band->GetPart(kGanttStartDP);
  page.List()->SelectItem(Row(0));
  OnDialog<TDPGanttBandPropDialog>([band](TDPGanttBandPropDialog* dialog) {
    EXPECT_NE(band, dialog->Band()) << "a copy is edited";
    EXPECT_TEXT_EQ("план", dialog->NameEdit()->Text().Text());
  });
  TypeInto<TDPGanttBandPropDialog>([](auto* d) { return d->NameEdit(); }, "другое");
  ClickOn<TDPGanttBandPropDialog>([](auto* d) { return d->AddOneDayBox(); });
  ClickOn<TDPGanttBandPropDialog>([](auto* d) { return d->ButtonCancel; });
  page.EditAction()->Execute();
  ExpectScriptDone();
  EXPECT_TEXT_EQ("план", band->Name);
  EXPECT_FALSE(band->AddOneDay);
  EXPECT_EQ(startPart, band->GetPart(kGanttStartDP)) << "the parts are the same objects";

  TypeInto<TDPGanttBandPropDialog>([](auto* d) { return d->NameEdit(); }, "другое");
  ClickOn<TDPGanttBandPropDialog>([](auto* d) { return d->AddOneDayBox(); });
  ClickOn<TDPGanttBandPropDialog>([](auto* d) { return d->ButtonOk; });
  page.EditAction()->Execute();
  ExpectScriptDone();
  ASSERT_EQ(band, Item->Element(0));
  EXPECT_TEXT_EQ("другое", band->Name);
  EXPECT_TRUE(band->AddOneDay);
  EXPECT_EQ(0, band->Index);
  ASSERT_NE(nullptr, dynamic_cast<TDPAttr*>(band->GetPart(kGanttStartDP)));
  EXPECT_EQ(Session(), band->GetPart(kGanttStartDP)->Session()) << "bound to the tree";
  EXPECT_TEXT_EQ("другое", Cell(Row(0), 1));
}

// "Удалить" asks first: "No" keeps the element, "Yes" removes it and its row.
TEST_F(GanttDialogsTest, DeleteAsksFirst) {
  AddGraphic("график");
  TDPGanttItemBandsPropPanel& page = ShowPage();
  page.List()->SelectItem(Row(0));
  for (const std::int32_t answer : {mrNo, mrYes}) {
    Step([answer] {
      TKRCustomForm* box = nullptr;
      for (TKRCustomPanel* panel : PanelRegistry()) {
        if (TKRCustomForm* form = panel->AsForm(); form && form->IsModal()) box = form;
      }
      ASSERT_NE(nullptr, box) << "no question";
      box->SetModalResult(answer);
    });
    page.DeleteAction()->Execute();
    ExpectScriptDone();
  }
  ASSERT_EQ(1, Item->ElementCount());
  EXPECT_TEXT_EQ("график", Item->Element(0)->Name);
  EXPECT_EQ((std::vector<std::string>{"график"}), Names());
  // The states follow whatever the list selects after the row went.
  EXPECT_EQ(page.SelectedElement() != nullptr, page.EditAction()->Enabled());
  if (page.SelectedElement()) EXPECT_EQ(Item->Element(0), page.SelectedElement());
}

// The template's own dialog: "Свойства списка объектов" with the list's, the fields' and the
// elements' pages, opened by the template's property edit.
TEST_F(GanttDialogsTest, TheTemplatesDialogHasThreePages) {
  OnDialog<TDPGanttItemPropDialog>([](TDPGanttItemPropDialog* dialog) {
    EXPECT_TEXT_EQ("Свойства списка объектов", dialog->GetCaption()->Text());
    ASSERT_NE(nullptr, dialog->ListPage());
    ASSERT_NE(nullptr, dialog->FieldsPage());
    ASSERT_NE(nullptr, dialog->BandsPage());
    EXPECT_EQ((std::vector<std::string>{"Свойства списка", "Список полей", "Диапазоны"}),
              (std::vector<std::string>{dialog->ListPage()->Caption(),
                                        dialog->FieldsPage()->Caption(),
                                        dialog->BandsPage()->Caption()}));
    EXPECT_EQ(1, dialog->BandsPage()->List()->Items()->Count()) << "loaded with the template";
  });
  ClickOn<TDPGanttItemPropDialog>([](auto* d) { return d->ButtonCancel; });
  EXPECT_FALSE(Item->EditProps(nullptr));
  ExpectScriptDone();
}

// --- The band dialog ---------------------------------------------------------------------------

class GanttBandDialogTest : public GanttDialogsTest {
 protected:
  TDPGanttBandPropDialog& Open(TGanttBand* band) {
    Dialog = std::make_unique<TDPGanttBandPropDialog>(nullptr, band);
    Dialog->SetParent(plat::Application().MainForm);
    Dialog->LoadValues();
    return *Dialog;
  }
  void TearDown() override {
    Dialog.reset();
    GanttDialogsTest::TearDown();
  }
  template <class T>
  T* Prop(const char* uid) const {
    TPropRecord* row = Dialog->PropsPage()->FindRow(uid);
    return row ? dynamic_cast<T*>(row->Prop) : nullptr;
  }
  std::unique_ptr<TDPGanttBandPropDialog> Dialog;
};

// Automatic placement off with an upper border of 70 and a lower one of 30 stores (30, 70); the
// spin edits follow the check box; a stored range shows with the box off.
TEST_F(GanttBandDialogTest, AVerticalRangeEnteredUpsideDownIsStoredInOrder) {
  TGanttBand* band = FirstBand();
  ClickOn<TDPGanttBandPropDialog>([](auto* d) { return d->AutoPlaceBox(); });
  OnDialog<TDPGanttBandPropDialog>([](TDPGanttBandPropDialog* d) {
    EXPECT_TRUE(d->UpperSpin()->Enabled());
    EXPECT_TRUE(d->LowerSpin()->Enabled());
  });
  TypeInto<TDPGanttBandPropDialog>([](auto* d) { return d->UpperSpin()->Edit(); }, "70");
  TypeInto<TDPGanttBandPropDialog>([](auto* d) { return d->LowerSpin()->Edit(); }, "30");
  ClickOn<TDPGanttBandPropDialog>([](auto* d) { return d->ButtonOk; });
  EXPECT_EQ(mrOk, Open(band).ShowModal());
  ExpectScriptDone();
  EXPECT_EQ(30, band->VertRange[0]);
  EXPECT_EQ(70, band->VertRange[1]);

  TDPGanttBandPropDialog& again = Open(band);
  EXPECT_FALSE(again.AutoPlaceBox()->Checked());
  EXPECT_EQ(30, again.UpperSpin()->Value());
  EXPECT_EQ(70, again.LowerSpin()->Value());
  EXPECT_TRUE(again.UpperSpin()->Enabled());
  // Back to automatic: (0, 0) whatever the borders say.
  again.AutoPlaceBox()->SetChecked(true);
  EXPECT_FALSE(again.LowerSpin()->Enabled());
  again.ApplyValues();
  EXPECT_EQ(0, band->VertRange[0]);
  EXPECT_EQ(0, band->VertRange[1]);
}

// Load shows every field; apply writes them back: the move bits, mouse transparency, one day.
TEST_F(GanttBandDialogTest, LoadAndApplyMapTheFields) {
  TGanttBand* band = FirstBand();
  struct Case {
    std::uint8_t Moves;
    bool Transparent, OneDay;
  };
  for (const Case c : {Case{0, true, true}, Case{1, false, false}, Case{2, true, false},
                       Case{3, false, true}}) {
    SCOPED_TRACE(testing::Message() << "moves " << int(c.Moves));
    band->AllowedMoves = c.Moves;
    band->MouseTransparent = c.Transparent;
    band->AddOneDay = c.OneDay;
    TDPGanttBandPropDialog& dialog = Open(band);
    EXPECT_EQ((c.Moves & 1) != 0, dialog.MoveLeftBox()->Checked());
    EXPECT_EQ((c.Moves & 2) != 0, dialog.MoveRightBox()->Checked());
    EXPECT_EQ(c.Transparent, dialog.MouseTransparentBox()->Checked());
    EXPECT_EQ(c.OneDay, dialog.AddOneDayBox()->Checked());
    ASSERT_NE(nullptr, dialog.PartPage(0)->WorkingPart());
    EXPECT_NE(band->GetPart(kGanttStartDP), dialog.PartPage(0)->WorkingPart());
    EXPECT_EQ(nullptr, dialog.PartPage(2)->WorkingPart()) << "no label part";
    // Flipped and applied.
    dialog.MoveLeftBox()->SetChecked(!dialog.MoveLeftBox()->Checked());
    dialog.MouseTransparentBox()->SetChecked(!c.Transparent);
    dialog.AddOneDayBox()->SetChecked(!c.OneDay);
    dialog.ApplyValues();
    EXPECT_EQ(c.Moves ^ 1, band->AllowedMoves);
    EXPECT_EQ(!c.Transparent, band->MouseTransparent);
    EXPECT_EQ(!c.OneDay, band->AddOneDay);
    ASSERT_NE(nullptr, band->GetPart(kGanttStartDP));
    EXPECT_EQ(nullptr, band->GetPart(kGanttLabelDP));
  }
}

// A border whose text does not read is refused, naming the field, before anything is written.
TEST_F(GanttBandDialogTest, ABorderThatDoesNotReadIsRefused) {
  TGanttBand* band = FirstBand();
  TDPGanttBandPropDialog& dialog = Open(band);
  TCustomDataPart* start = band->GetPart(kGanttStartDP);
  dialog.AutoPlaceBox()->SetChecked(false);
  dialog.NameEdit()->SetTextSilently("новое");
  dialog.UpperSpin()->Edit()->SetTextSilently("7а");
  EXPECT_THROW_MSG(dialog.ApplyValues(), EKRException,
                   "Поле \"Верхняя граница в %\": \"7а\" не является числом");
  EXPECT_TEXT_EQ("план", band->Name);
  EXPECT_EQ(start, band->GetPart(kGanttStartDP));
  EXPECT_EQ(0, band->VertRange[0]);
  EXPECT_EQ(0, band->VertRange[1]);
}

// The visual page edits the band: bold off and italic on show so; the label-place combo shows
// each stored place, and a pick is written at once.
TEST_F(GanttBandDialogTest, TheVisualPageShowsTheFontStylesAndTheLabelPlace) {
  TGanttBand* band = FirstBand();
  band->LabelOpts().Font()->SetStyle({plat::fsItalic});
  Open(band);
  Run();
  ASSERT_NE(nullptr, Prop<TCPropBoolean>(ganttuid::kBandBold));
  EXPECT_FALSE(Prop<TCPropBoolean>(ganttuid::kBandBold)->Value());
  EXPECT_TRUE(Prop<TCPropBoolean>(ganttuid::kBandItalic)->Value());

  const char* shown[] = {"Слева", "Справа", "Внутри по центру"};
  for (std::uint8_t place = 0; place < 3; ++place) {
    band->LabelPlace = place;
    Open(band);
    Run();
    TPropRecord* row = Dialog->PropsPage()->FindRow(ganttuid::kBandLabelPlace);
    ASSERT_NE(nullptr, row);
    auto* editor = dynamic_cast<TLabelPlaceListEditor*>(row->Editor);
    ASSERT_NE(nullptr, editor);
    ASSERT_NE(nullptr, editor->Combo()->Selected());
    EXPECT_TEXT_EQ(shown[place], editor->Combo()->Selected()->Text());
    EXPECT_EQ(place + 1, editor->Combo()->GetSelectedData());
  }
}

// --- The graph dialog --------------------------------------------------------------------------

TEST_F(GanttDialogsTest, TheGraphDialogLoadsAndAppliesItsNameAndParts) {
  TGanttGraphic* graphic = AddGraphic("остаток");
  TCustomDataPart* data = graphic->GetPart(kGanttDataDP);
  TDPGanttGraphicPropDialog dialog(nullptr, graphic);
  dialog.SetParent(plat::Application().MainForm);
  dialog.LoadValues();
  EXPECT_TEXT_EQ("остаток", dialog.NameEdit()->Text().Text());
  ASSERT_NE(nullptr, dialog.DataPage()->WorkingPart());
  EXPECT_NE(data, dialog.DataPage()->WorkingPart()) << "a copy is edited";
  EXPECT_EQ(nullptr, dialog.MaximumPage()->WorkingPart());
  ASSERT_NE(nullptr, dialog.PropsPage()->FindRow(ganttuid::kGraphZLWidth));

  dialog.NameEdit()->SetTextSilently("приход");
  dialog.ApplyValues();
  EXPECT_TEXT_EQ("приход", graphic->Name);
  ASSERT_NE(nullptr, dynamic_cast<TDPAttr*>(graphic->GetPart(kGanttDataDP)));
  EXPECT_NE(data, graphic->GetPart(kGanttDataDP)) << "the page's part taken over";
  EXPECT_EQ(nullptr, graphic->GetPart(kGanttMaximumDP));
  EXPECT_NE(nullptr, dialog.DataPage()->WorkingPart()) << "the page goes on with a copy";
}

}  // namespace
}  // namespace kr::test
