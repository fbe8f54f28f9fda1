// The grid's multi-field column on the grid fixture's client list: the first sub-cell made from
// the part the column is placed with, the bands of a cell in list order with their templates,
// alignment and "###" for a value that cannot be formatted, no editing or search, the record
// and its round trip, a part class nobody registered, the sub-cells panel and the sub-cell
// dialog, and the picture of a grid with three bands.
#include "components/grid/grid_multi_field.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/data/data_field.h"
#include "components/data/data_part_panels.h"
#include "data/values/atom_values.h"
#include "grid_fixture.h"
#include "platform/engine_services.h"
#include "platform/gui/hooks.h"
#include "platform/gui/keys.h"
#include "runtime/scenario/entity_tree_record.h"
#include "storage/base/component_saver.h"
#include "support/build_paths.h"
#include "support/modal_forms.h"
#include "support/screen_golden.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace grid_multi_field_test {

using test::TTestDataPart;

// A part class that is never registered in the data-part class list.
class TUnlistedPart : public TTestDataPart {
 public:
  KR_CLASS(TUnlistedPart, TTestDataPart)
  using TTestDataPart::TTestDataPart;
};

constexpr TTextStyle kAlignBits = tsHorizAlignLeft | tsHorizAlignCenter | tsHorizAlignRight;

class GridMultiFieldTest : public test::GridTest {
 protected:
  void SetUp() override {
    test::GridTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    Grid->SetLastColumnAutoSize(false);
    Run();
  }

  std::unique_ptr<TDPAttr> Attr(std::int32_t attr) const {
    return TDPAttr::CreateFor(TOMAttrAddr(Model.Client, attr, 0));
  }
  // A part of the holder class whose every row reads the text, with the part's own template.
  static std::unique_ptr<TTestDataPart> Part(TClass holder, const std::string& text,
                                             const std::string& partTemplate = std::string()) {
    auto part = std::make_unique<TTestDataPart>();
    part->SetValueClass(holder);
    part->HolderClass = holder;
    part->InitialText = text;
    part->SetTemplate(partTemplate);
    return part;
  }
  static std::unique_ptr<TGMFValue> Sub(std::unique_ptr<TCustomDataPart> part,
                                        const std::string& templ = std::string(),
                                        bool hideZero = false) {
    auto value = std::make_unique<TGMFValue>();
    value->SetDataPart(std::move(part));
    value->SetTemplate(templ);
    value->SetHideZeroValue(hideZero);
    return value;
  }
  // A multi-field column with the sub-cells, appended to the grid, its rows read again.
  TDGridMultiField* AddMulti(std::vector<std::unique_ptr<TGMFValue>> values) {
    auto* column = new TDGridMultiField(Form);
    column->SetParentEntity(Grid);
    column->SetDataSource(Grid->DataSource());
    for (auto& value : values) column->AddValue(std::move(value));
    column->BuildView();
    column->ShowView();
    column->RefreshView();
    column->ResolveLinks();
    Grid->RefreshView();
    Source->NotifyChanged(false);
    Run();
    return column;
  }
  TGridCell* Cell(TDGridColumn* column, int row) const {
    return Ctrl()->GetCell({column->HeaderColumn()->GetIndex(), row});
  }
  // The band texts of a cell, top down; "<no cell>" for a missing cell.
  std::vector<std::string> Bands(TDGridColumn* column, int row) const {
    TGridCell* cell = Cell(column, row);
    if (!cell) return {"<no cell>"};
    std::vector<std::string> texts;
    for (int i = 0; i < cell->ValueCount(); ++i) {
      TKRTextContainer* text = cell->GetValue(i)->TextIfAny();
      texts.push_back(text ? text->Text() : std::string());
    }
    return texts;
  }
  TKRTextContainer* Band(TDGridColumn* column, int row, int band) const {
    TGridCell* cell = Cell(column, row);
    return cell && band < cell->ValueCount() ? cell->GetValue(band)->TextIfAny() : nullptr;
  }
  // The column's record as SaveEntity writes it.
  static std::unique_ptr<TObjMaker> Record(TDGridColumn* column) {
    auto writer = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
    SaveEntity(*writer, column, 0);
    return writer;
  }
  TDGridMultiField* Load(TObjMaker& record) {
    std::uint8_t errors = 0;
    auto* loaded = LoadEntity(record, nullptr, errors, 0, Form, nullptr, Session());
    EXPECT_EQ(0, errors);
    return dynamic_cast<TDGridMultiField*>(loaded);
  }
  static std::vector<std::string> Rows(TKRTree* tree) {
    std::vector<std::string> rows;
    for (int i = 0; i < tree->Items()->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(i));
      rows.push_back(item ? item->GetTextContainer()->Text() : std::string("<no item>"));
    }
    return rows;
  }
};

// --- The column and its first sub-cell -----------------------------------------------------------

// Placed for an attribute, the column copies the part into its first sub-cell and keeps none of
// its own; a part given once sub-cells exist stays only until the links are resolved. The class
// answers as a display column of a grid.
TEST_F(GridMultiFieldTest, ThePlacedPartBecomesTheFirstSubCellAndTheColumnKeepsNone) {
  auto* column = new TDGridMultiField(Form);
  column->SetParentEntity(Grid);
  column->SetDataSource(Grid->DataSource());
  column->SetDataPart(Attr(Model.ClientName));
  ASSERT_EQ(1, column->ValueCount());
  EXPECT_EQ(nullptr, column->DataPart()) << "the column's own part is dropped";
  auto* first = dynamic_cast<TDPAttr*>(column->Value(0)->DataPart());
  ASSERT_NE(nullptr, first) << "a copy of the placed part";
  EXPECT_EQ(column, column->Value(0)->Owner());
  EXPECT_EQ(column, first->OwnerEntity());
  EXPECT_EQ(Source, first->DataSource());
  EXPECT_TRUE(first->ListMode());
  ASSERT_TRUE(first->ValueTypeFilter);
  EXPECT_FALSE(first->ValueTypeFilter({PhysSingle, &TAtomLogic::ClassInfo(), nullptr}))
      << "the column's own test of value types";

  column->SetDataPart(Attr(ClientNumber));
  EXPECT_EQ(1, column->ValueCount()) << "no sub-cell once there are some";
  EXPECT_NE(nullptr, column->DataPart());
  column->ResolveLinks();
  EXPECT_EQ(nullptr, column->DataPart());
  EXPECT_EQ(1, column->ValueCount());

  // Display name: the parts' names joined, the nameless left out.
  column->AddValue(Sub(Part(&TAtomString::ClassInfo(), "x")));
  column->AddValue(Sub(Attr(ClientNumber)));
  EXPECT_TEXT_EQ(first->GetDisplayName() + ", " + column->Value(2)->DataPart()->GetDisplayName(),
                 column->GetDisplayName());
  EXPECT_TEXT_EQ("Мультиполе", column->GetDesignCaption());

  std::vector<TClass> panels;
  column->GetPropPanelClasses(panels);
  EXPECT_NE(std::find(panels.begin(), panels.end(), &TGMFSubCellsPanel::ClassInfo()), panels.end());
  EXPECT_EQ(std::find(panels.begin(), panels.end(), &TSEDataPartPropPanel::ClassInfo()),
            panels.end());

  EXPECT_TRUE(ScenarioEntityClassList().Contains(&TDGridMultiField::ClassInfo()));
  const TFieldSample sample = DataFieldSample(&TDGridMultiField::ClassInfo());
  ASSERT_TRUE(sample) << "a registered field class";
  EXPECT_TRUE(sample->AcceptsValueType({PhysSingle, &TAtomFloat::ClassInfo(), nullptr}));
  EXPECT_FALSE(sample->AcceptsValueType({PhysInnerList, &TAtomString::ClassInfo(), nullptr}));
  EXPECT_TRUE(sample->CanPlaceIn(Grid));
  EXPECT_FALSE(sample->CanPlaceIn(Form));
  EXPECT_EQ(3, sample->GetCaptionMode());
  EXPECT_TEXT_EQ("Мультиполе", sample->ClassCaption());
  EXPECT_EQ(kGMFImageName, sample->ClassImageName());
}

// --- Cells ---------------------------------------------------------------------------------------

// Without sub-cells every cell stays empty and the record has no "Values".
TEST_F(GridMultiFieldTest, NoSubCellsShowEmptyCellsAndStoreNoValues) {
  TDGridMultiField* column = AddMulti({});
  ASSERT_GT(Ctrl()->RowCount(), 0);
  for (int row = 0; row < Ctrl()->RowCount(); ++row) {
    EXPECT_EQ(std::vector<std::string>{}, Bands(column, row)) << row;
  }
  std::unique_ptr<TObjMaker> record = Record(column);
  record->EnterChild(2);
  EXPECT_EQ(nullptr, TComponentSaver(record.get()).ReadValue(kGMFValuesKey));
}

// Three sub-cells give every row three bands in the list's order: the number right-aligned, the
// texts left-aligned.
TEST_F(GridMultiFieldTest, ThreeSubCellsShowThreeBandsInListOrder) {
  std::vector<std::unique_ptr<TGMFValue>> values;
  values.push_back(Sub(Attr(ClientNumber)));
  values.push_back(Sub(Attr(Model.ClientName)));
  values.push_back(Sub(Part(&TAtomString::ClassInfo(), "abc")));
  TDGridMultiField* column = AddMulti(std::move(values));
  ASSERT_GT(Ctrl()->RowCount(), 1);
  for (int row = 0; row < Ctrl()->RowCount(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ((std::vector<std::string>{CellText(1, row), CellText(0, row), "abc"}),
              Bands(column, row));
    const TTextStyle aligns[] = {tsHorizAlignRight, tsHorizAlignLeft, tsHorizAlignLeft};
    for (int band = 0; band < 3; ++band) {
      TKRTextContainer* text = Band(column, row, band);
      ASSERT_NE(nullptr, text);
      EXPECT_EQ(aligns[band], text->TextStyle() & kAlignBits) << band;
      EXPECT_TRUE(text->TextStyle() & tsVertAlignCenter) << "the other style bits stay";
    }
  }
  EXPECT_FALSE(CellText(1, 0).empty());
}

// A sub-cell removed from the column takes its band out of the cells the grid shows already.
TEST_F(GridMultiFieldTest, ARemovedSubCellLeavesNoBandBehind) {
  std::vector<std::unique_ptr<TGMFValue>> values;
  values.push_back(Sub(Attr(Model.ClientName)));
  values.push_back(Sub(Part(&TAtomString::ClassInfo(), "abc")));
  values.push_back(Sub(Part(&TAtomString::ClassInfo(), "xyz")));
  TDGridMultiField* column = AddMulti(std::move(values));
  ASSERT_GT(Ctrl()->RowCount(), 0);
  ASSERT_EQ((std::vector<std::string>{CellText(0, 0), "abc", "xyz"}), Bands(column, 0));
  for (const auto& [removed, left] :
       {std::pair{1, std::vector<std::string>{CellText(0, 0), "xyz"}},
        std::pair{1, std::vector<std::string>{CellText(0, 0)}},
        std::pair{0, std::vector<std::string>{}}}) {
    column->RemoveValue(column->Value(removed));
    Source->NotifyChanged(false);
    Run();
    for (int row = 0; row < Ctrl()->RowCount(); ++row) {
      SCOPED_TRACE(row);
      if (!left.empty() && row == 0) EXPECT_EQ(left, Bands(column, row));
      EXPECT_EQ(left.size(), Bands(column, row).size());
    }
  }
}

// Each band goes through its own template or else its part's; a value neither can format shows
// "###" in its band alone and the bands after it are still filled; hidden zeros show nothing; a
// style of the sub-cell's own overrides the alignment by kind.
TEST_F(GridMultiFieldTest, BandsFollowTheirTemplatesAndAnUnformattableOneShowsHashes) {
  struct TCase {
    const char* Name;
    TClass Holder;
    const char* Value;
    const char* PartTemplate;
    const char* OwnTemplate;
    bool Hide;
    TTextStyle OwnStyle;  // 0: none of its own
    const char* Shown;
    const char* Template;  // the band's display template
    TTextStyle Align;
  };
  const TClass number = &TAtomFloat::ClassInfo();
  const TClass text = &TAtomString::ClassInfo();
  const TCase cases[] = {
      {"the part's template", number, "7", "|n|9|", "", false, 0, "7", "|n|9|",
       tsHorizAlignRight},
      {"beyond the part's template", number, "12", "|n|9|", "", false, 0, kGridInvalidText, "*",
       tsHorizAlignRight},
      {"the own template wins", number, "12", "|n|9|", "|n|99|", false, 0, "12", "|n|99|",
       tsHorizAlignRight},
      {"a zero shown", number, "0", "", "", false, 0, "0", "*", tsHorizAlignRight},
      {"a zero hidden", number, "0", "", "|n|9|", true, 0, "", "*", tsHorizAlignRight},
      {"a text", text, "abc", "", "", false, 0, "abc", "*", tsHorizAlignLeft},
      {"a text of its own style", text, "abc", "", "", false, tsHorizAlignRight | tsVertAlignTop,
       "abc", "*", tsHorizAlignRight},
  };
  std::vector<std::unique_ptr<TGMFValue>> values;
  for (const TCase& c : cases) {
    values.push_back(Sub(Part(c.Holder, c.Value, c.PartTemplate), c.OwnTemplate, c.Hide));
    if (c.OwnStyle != 0) {
      values.back()->TextOptions().SetTextStyle(c.OwnStyle);
      values.back()->TextOptions().ModifyFlags |= tmfTextStyle;
    }
  }
  TDGridMultiField* column = AddMulti(std::move(values));
  ASSERT_GT(Ctrl()->RowCount(), 0) << "the refresh went through";
  EXPECT_FALSE(CellText(0, 0).empty()) << "the other columns are filled";
  for (int band = 0; band < static_cast<int>(std::size(cases)); ++band) {
    const TCase& c = cases[band];
    SCOPED_TRACE(c.Name);
    TKRTextContainer* shown = Band(column, 0, band);
    ASSERT_NE(nullptr, shown);
    EXPECT_TEXT_EQ(c.Shown, shown->Text());
    EXPECT_TEXT_EQ(c.Template, shown->DisplayTemplate);
    EXPECT_EQ(c.Align, shown->TextStyle() & kAlignBits);
    if (c.OwnStyle != 0) {
      EXPECT_EQ(c.OwnStyle, shown->TextStyle());
    }
  }
}

// --- No editing or search ------------------------------------------------------------------------

// With the grid editing in its cells, Enter on a multi-field column (the edit action is its
// default) starts no modification and opens no editor, and a typed letter starts no search; on
// a text column both happen.
TEST_F(GridMultiFieldTest, EnterOrALetterOnTheColumnNeitherEditsNorSearches) {
  std::vector<std::unique_ptr<TGMFValue>> values;
  values.push_back(Sub(Attr(Model.ClientName)));
  TDGridMultiField* column = AddMulti(std::move(values));
  ASSERT_EQ(gmmInternal, Grid->ModifyMode());
  struct TCase {
    TDGridColumn* Column;
    bool Edits;
  };
  for (const TCase& c : {TCase{column, false}, TCase{NameColumn, true}}) {
    SCOPED_TRACE(c.Column == column ? "multi-field" : "text");
    FocusGrid();
    Ctrl()->SetCurrentColumn(c.Column->HeaderColumn()->GetIndex());
    Run();
    c.Column->UpdateColumnActions();
    EXPECT_EQ(Grid->EditAction(), Grid->DefaultAction());
    Press(plat::VK_RETURN);
    EXPECT_EQ(c.Edits, Source->IsModifying());
    EXPECT_EQ(c.Edits, plat::GetFocus() != Ctrl()) << "an editor took the focus";
    if (Source->IsModifying()) Source->EndModify(false, false);
    FocusGrid();
    TypeText("И");
    EXPECT_EQ(c.Edits, NameColumn->Searching());
    EXPECT_EQ(c.Edits, plat::GetFocus() != Ctrl()) << "a search editor took the focus";
    if (NameColumn->Editor()) {
      Press(plat::VK_ESCAPE);
    }
    EXPECT_FALSE(column->StartSearch());
    EXPECT_TRUE(column->GetCopyText().empty());
  }
}

// --- Records -------------------------------------------------------------------------------------

// The sub-cells come back from the record in order with their parts, templates, switches and
// looks; the loaded column writes the same bytes again.
TEST_F(GridMultiFieldTest, SubCellsSurviveASaveAndLoad) {
  std::vector<std::unique_ptr<TGMFValue>> values;
  values.push_back(Sub(Attr(Model.ClientName), "|s|@@@|", true));
  values.back()->TextOptions().SetMargins({7, 1, 7, 1});
  values.back()->TextOptions().ModifyFlags |= tmfMargins;
  auto part = Part(&TAtomFloat::ClassInfo(), "5", "|n|9|");
  part->Note = "примечание";
  values.push_back(Sub(std::move(part)));
  TDGridMultiField* column = AddMulti(std::move(values));

  std::unique_ptr<TObjMaker> record = Record(column);
  record->EnterChild(2);
  ASSERT_NE(nullptr, TComponentSaver(record.get()).ReadValue(kGMFValuesKey));
  record->LeaveChild();
  TDGridMultiField* copy = Load(*record);
  ASSERT_NE(nullptr, copy);
  ASSERT_EQ(2, copy->ValueCount());
  EXPECT_EQ(nullptr, copy->DataPart());
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    TGMFValue* was = column->Value(i);
    TGMFValue* is = copy->Value(i);
    EXPECT_EQ(copy, is->Owner());
    ASSERT_NE(nullptr, is->DataPart());
    EXPECT_EQ(&was->DataPart()->ClassType(), &is->DataPart()->ClassType());
    EXPECT_EQ(copy, is->DataPart()->OwnerEntity());
    EXPECT_FALSE(is->DataPart()->Loading()) << "ended when the links were resolved";
    EXPECT_EQ(was->Template(), is->Template());
    EXPECT_EQ(was->HideZeroValue(), is->HideZeroValue());
    EXPECT_EQ(was->TextOptions().ModifyFlags, is->TextOptions().ModifyFlags);
    EXPECT_EQ(was->TextOptions().Margins().Left, is->TextOptions().Margins().Left);
  }
  auto* note = dynamic_cast<TTestDataPart*>(copy->Value(1)->DataPart());
  ASSERT_NE(nullptr, note);
  EXPECT_TEXT_EQ("примечание", note->Note);
  EXPECT_TEXT_EQ("|n|9|", note->Template());

  std::unique_ptr<TObjMaker> again = Record(copy);
  EXPECT_TRUE(SameCell(record->CellAt(2), again->CellAt(2))) << "the same record again";
  FreeEntity(copy);
}

// A record that holds a part of the column's own beside its sub-cells (written before the links
// were resolved) reads back into a column that keeps that part until its links are resolved,
// whether the record is read by the entity loader or straight into a column.
TEST_F(GridMultiFieldTest, ARecordWithAPartOfTheColumnsOwnKeepsItUntilTheLinksAreResolved) {
  auto* source = new TDGridMultiField(Form);
  source->SetParentEntity(Grid);
  source->SetDataSource(Grid->DataSource());
  source->AddValue(Sub(Attr(ClientNumber)));
  source->SetDataPart(Attr(Model.ClientName));
  ASSERT_NE(nullptr, source->DataPart());
  std::unique_ptr<TObjMaker> record = Record(source);

  TDGridMultiField* loaded = Load(*record);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(nullptr, loaded->DataPart()) << "the loader resolves the links";
  ASSERT_EQ(1, loaded->ValueCount());
  EXPECT_EQ(source->Value(0)->DisplayName(), loaded->Value(0)->DisplayName());
  FreeEntity(loaded);

  auto* direct = new TDGridMultiField(Form);
  record->EnterChild(2);
  direct->LoadFromMaker(*record);
  record->LeaveChild();
  ASSERT_NE(nullptr, direct->DataPart()) << "read into after it was given";
  EXPECT_EQ(source->DataPart()->GetDisplayName(), direct->DataPart()->GetDisplayName());
  ASSERT_EQ(1, direct->ValueCount()) << "the stored sub-cells only";
  direct->ResolveLinks();
  EXPECT_EQ(nullptr, direct->DataPart());
  EXPECT_EQ(1, direct->ValueCount());
  EXPECT_FALSE(direct->Value(0)->DataPart()->Loading());
  FreeEntity(direct);
}

// A stored sub-cell whose part class is not registered fails the load with the class list's
// error; one whose class name is no text is refused too.
TEST_F(GridMultiFieldTest, AnUnregisteredPartClassFailsTheLoad) {
  std::vector<std::unique_ptr<TGMFValue>> values;
  values.push_back(Sub(std::make_unique<TUnlistedPart>()));
  TDGridMultiField* column = AddMulti(std::move(values));
  std::unique_ptr<TObjMaker> record = Record(column);
  std::uint8_t errors = 0;
  EXPECT_THROW_MSG(LoadEntity(*record, nullptr, errors, 0, Form, nullptr, Session()),
                   plat::Exception, "Класс \"TUnlistedPart\" не зарегистрирован");

  // The class name written as a number.
  TGMFValue value;
  TObjMaker damaged(TObjMaker::CreateNew);
  TObjMaker part(TObjMaker::CreateNew);
  part.WriteInteger(1, 7);
  StoreKeyedValue(damaged, kGMFDataPartKey, part.DetachTree(true));
  EXPECT_THROW_MSG(value.LoadFromMaker(damaged), plat::Exception,
                   "Неверный тип значения \"DataPart\"");
  EXPECT_EQ(nullptr, value.DataPart());
}

// --- Designer ------------------------------------------------------------------------------------

// The panel lists the sub-cells by their parts' names; "Добавить" appends a new attribute
// sub-cell only when its dialog is confirmed, "Свойства" writes what the dialog confirms, and
// "Удалить" removes the sub-cell after the question.
TEST_F(GridMultiFieldTest, TheSubCellsPanelAddsEditsAndDeletesOnTheColumn) {
  std::vector<std::unique_ptr<TGMFValue>> values;
  values.push_back(Sub(Attr(Model.ClientName)));
  TDGridMultiField* column = AddMulti(std::move(values));
  const std::string name = column->Value(0)->DisplayName();
  ASSERT_FALSE(name.empty());
  TGMFSubCellsPanel panel;
  panel.SetEntity(column);
  EXPECT_EQ((std::vector<std::string>{"Ячейка \"" + name + "\""}), Rows(panel.List()));
  EXPECT_TRUE(panel.AddAction()->Enabled());
  EXPECT_FALSE(panel.PropsAction()->Enabled());
  EXPECT_FALSE(panel.DeleteAction()->Enabled());

  for (std::int32_t answer : {mrCancel, mrOk}) {
    SCOPED_TRACE(answer);
    Step([&] {
      auto* dialog = test::ModalFormOf<TGMFValuePropDialog>();
      ASSERT_NE(nullptr, dialog);
      EXPECT_NE(nullptr, dynamic_cast<TDPAttr*>(dialog->Value()->DataPart()));
      dialog->HideZeroBox()->SetChecked(true);
      dialog->SetModalResult(answer);
    });
    panel.AddValue(panel.AddAction());
    Run();
  }
  ASSERT_EQ(2, column->ValueCount());
  EXPECT_TRUE(column->Value(1)->HideZeroValue());
  EXPECT_EQ(column, column->Value(1)->Owner());
  EXPECT_EQ((std::vector<std::string>{"Ячейка \"" + name + "\"", "Ячейка"}), Rows(panel.List()))
      << "a part without an attribute has no name";
  EXPECT_EQ(column->Value(1), panel.SelectedValue()) << "the new one is selected";
  EXPECT_TRUE(panel.PropsAction()->Enabled());

  panel.List()->SelectItem(panel.List()->Items()->GetItem(0));
  Step([&] {
    auto* dialog = test::ModalFormOf<TGMFValuePropDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(1, dialog->TemplateField()->Kind()) << "a text attribute";
    dialog->HideZeroBox()->SetChecked(true);
    dialog->SetModalResult(mrOk);
  });
  panel.EditSelected(panel.PropsAction());
  Run();
  EXPECT_TRUE(column->Value(0)->HideZeroValue());
  ASSERT_NE(nullptr, column->Value(0)->DataPart());
  EXPECT_EQ(name, column->Value(0)->DisplayName()) << "the part chosen on its page stays";

  for (std::int32_t answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    Step([&] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(nullptr, box);
      EXPECT_TEXT_EQ("Продолжить ?", box->TextPanel->Text().Text());
      box->SetModalResult(answer);
    });
    panel.DeleteSelected();
    Run();
  }
  ASSERT_EQ(1, column->ValueCount());
  EXPECT_EQ((std::vector<std::string>{"Ячейка"}), Rows(panel.List()));
}

// The dialog shows the text-look group only with the designer's selectors, which work on a copy
// of the sub-cell's look; nothing reaches the sub-cell before the dialog applies.
TEST_F(GridMultiFieldTest, TheSubCellDialogShowsTheLookGroupOnlyWithTheSelectorsAndAppliesOnce) {
  TDGridMultiField* column = AddMulti({});
  TGMFValue* value = column->AddValue(Sub(Attr(ClientNumber)));
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked);
    std::vector<std::pair<TKRTextContainer*, bool>> made;
    TComponentsServices services = plat::ServicePart<TComponentsServices>();
    services.MakeTextLookSelectors = nullptr;
    if (hooked) {
      services.MakeTextLookSelectors = [&](plat::TComponent*, TKRTextContainer& text,
                                           bool withText) { made.push_back({&text, withText}); };
    }
    plat::TScopedEngineServices installed(plat::EngineServices().With(services));
    TGMFValuePropDialog dialog(nullptr, value);
    EXPECT_EQ(hooked, dialog.LookGroup() != nullptr);
    ASSERT_EQ(hooked ? 1u : 0u, made.size());
    if (hooked) {
      EXPECT_EQ(&dialog.WorkText(), made[0].first);
      EXPECT_FALSE(made[0].second) << "no text selector in a sub-cell's look";
    }
    dialog.LoadValues();
    EXPECT_EQ(2, dialog.TemplateField()->Kind()) << "a number attribute";
    dialog.TemplateField()->SetTemplate("|n|99|");
    dialog.WorkText().SetTextStyle(tsHorizAlignCenter);
    dialog.WorkText().ModifyFlags |= tmfTextStyle;
    EXPECT_TRUE(value->Template().empty()) << "nothing before the dialog applies";
    EXPECT_EQ(0, value->TextOptions().ModifyFlags & tmfTextStyle);
    if (!hooked) continue;
    dialog.ApplyValues();
    EXPECT_EQ("|n1|99|", value->Template()) << "the field composes a length";
    EXPECT_EQ(tsHorizAlignCenter, value->TextOptions().TextStyle());
    ASSERT_NE(nullptr, value->DataPart());
    EXPECT_EQ(column, value->DataPart()->OwnerEntity());
  }
}

// --- The picture ---------------------------------------------------------------------------------

// Tall rows beside the name and number columns, each cell of the multi-field column split into three equal bands: the number on the
// right, the name and a fixed text on the left.
TEST_F(GridMultiFieldTest, AGridWithThreeBandsLooksAsStored) {
  std::vector<std::unique_ptr<TGMFValue>> values;
  values.push_back(Sub(Attr(ClientNumber)));
  values.push_back(Sub(Attr(Model.ClientName)));
  values.push_back(Sub(Part(&TAtomString::ClassInfo(), "abc")));
  TDGridMultiField* column = AddMulti(std::move(values));
  // The check column's picture comes from whatever image store an earlier test left: it goes.
  FreeEntity(ActiveColumn);
  ActiveColumn = nullptr;
  // The three columns within the grid's width.
  NameColumn->HeaderColumn()->SetWidth(100);
  NumberColumn->HeaderColumn()->SetWidth(60);
  column->HeaderColumn()->SetWidth(160);
  Ctrl()->SetRowHeight(54);
  SetGridRows(3);
  Refresh();
  ASSERT_EQ(3, Ctrl()->RowCount());
  EXPECT_EQ(3u, Bands(column, 0).size());
  test::ExpectScreenMatchesPng(plat::Application().Screen(),
                               std::string(test::kComponentsGoldenDir) + "/grid_multi_field.png");
}

}  // namespace grid_multi_field_test
}  // namespace kr
