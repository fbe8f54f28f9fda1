// The recalculation button on the client card: its stored options, the run over a computed
// attribute of the client whose rule a test changes (the attribute takes the text of the file the
// client's "Файл правила" names, so a new text in that file is a new rule the stored value does
// not know of until it is recalculated), the options editor with its Cancel, and the option
// dialog.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "buttons/buttons_fixture.h"
#include "components/attr/dp_attr.h"
#include "components/buttons/recalc_button.h"
#include "components/data/ds_pickers.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/files/engine_paths.h"
#include "functionals/inputs/in_func_strings.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/func_point.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/gui/application.h"
#include "runtime/omui/entity_display.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace {

// Where an option's data source is: the card's own, or an index no data source has.
constexpr std::int32_t kOwnSource = -1;
constexpr std::int32_t kMissingSource = 999;

struct TOptionSpec {
  std::uint8_t Kind;
  std::int32_t Source;
  bool WithAttr;
};

class RecalcButtonTest : public test::ButtonsTest {
 protected:
  RecalcButtonTest() {
    // "Итог" takes the text of the file "Файл правила" names (its lines ended by CR LF).
    ExtendModel = [this](TMetaConstructor& constructor) {
      RuleFile = constructor.CreateAttr(Model.Client, "Файл правила", 0, 0, {}, 0, 0, 0, "",
                                        PhysSingle, 10)->IDA;
      Result = constructor.CreateAttr(Model.Client, "Итог", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                      10)->IDA;
      // The functional first: a connection into an attribute without one is made inactive.
      constructor.SetAttrFunc(Model.Client, Result, fkCalc, "TInFunc_TextFromFile");
      constructor.CreateConnection(0, Model.Client, fkCalc, nullptr, nullptr, 0, 0, 0, RuleFile, 0,
                                   1, 0, Result);
    };
  }

  void SetUp() override {
    test::ButtonsTest::SetUp();
    if (HasFatalFailure()) return;
    Group = dynamic_cast<TDSClGroup*>(Session()->GetDSGroup());
    ASSERT_NE(nullptr, Group);
    Card = OpenCard(Model.Ivanov);
    ASSERT_NE(nullptr, Card);
    Source = SourceOf(Card);
    ASSERT_NE(nullptr, Source);
    // The process id keeps test programs that run at once apart in the shared folder of data
    // files, which the functional reads from.
    ASSERT_TRUE(plat::ForceDirectories(DataFilesFolder()));
    RuleName = "recalc_rule_" + std::to_string(::getpid()) + ".txt";
    WriteRule("правило 0");
    std::unique_ptr<TDPAttr> file = PartOn(TOMAttrAddr(Model.Client, RuleFile, 0));
    file->SetAutoApply(true);
    file->SetValueText(RuleName);
    Run();
    ASSERT_FALSE(Source->IsModifying());
    ASSERT_TEXT_EQ(RuleName, Current(RuleFile));
    ASSERT_TEXT_EQ("правило 0\r\n", Current(Result));
    Button = AddButton<TRecalcButton>(Card);
  }
  void TearDown() override {
    if (!RuleName.empty()) plat::DeleteFile(JoinPath(DataFilesFolder(), RuleName));
    test::ButtonsTest::TearDown();
  }

  void WriteRule(const std::string& text) {
    std::ofstream(JoinPath(DataFilesFolder(), RuleName), std::ios::binary | std::ios::trunc) << text;
  }
  // An attribute part on the card's data source.
  std::unique_ptr<TDPAttr> PartOn(const TOMAttrAddr& address) {
    std::unique_ptr<TDPAttr> part = TDPAttr::CreateFor(address);
    part->SetSession(Session());
    part->SetDataSource(Source);
    part->UpdateContext();
    Group->RefreshAll();
    Run();
    return part;
  }
  // The client's attribute as the card's data source reads it now.
  std::string Current(std::int32_t ida) {
    return PartOn(TOMAttrAddr(Model.Client, ida, 0))->GetValueText();
  }

  std::unique_ptr<TRecalcOptions> Options(const std::vector<TOptionSpec>& specs) {
    auto options = std::make_unique<TRecalcOptions>();
    for (const TOptionSpec& spec : specs) {
      auto option = std::make_unique<TRecalcOption>();
      option->Kind = spec.Kind;
      option->DataSourceIndex = spec.Source == kOwnSource ? Source->DirectoryIndex() : spec.Source;
      if (spec.WithAttr) {
        option->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Client, Result, 0));
      }
      options->Add(std::move(option));
    }
    return options;
  }

  std::int32_t RuleFile = 0, Result = 0;
  std::string RuleName;
  TDSClGroup* Group = nullptr;
  TDesignForm* Card = nullptr;
  TClDataSource* Source = nullptr;
  TRecalcButton* Button = nullptr;
};

// A click in run mode, case by case on the same client: a new rule each time, the value follows
// it only when the case recalculates; an unapplied edit of the card is applied first; an option
// whose data source is not on the form is logged and passed over; an option without attribute
// stops before anything runs; a button without options does nothing.
TEST_F(RecalcButtonTest, RunAppliesTheEditFirstAndRecalculatesOptionByOption) {
  struct TCase {
    const char* Name;
    bool HasOptions;
    std::vector<TOptionSpec> Specs;
    bool Edit;            // the card's name is edited and not applied before the click
    const char* Error;    // nil: runs
    bool Recalculated;
    bool MissingLogged;
  };
  const TCase cases[] = {
      {"an unapplied edit is applied before", true, {{rkSingleValue, kOwnSource, true}}, true,
       nullptr, true, false},
      {"the list kind on a card", true, {{rkValueList, kOwnSource, true}}, false, nullptr, true,
       false},
      {"a data source the form lacks is logged, the next option runs",
       true,
       {{rkSingleValue, kMissingSource, true}, {rkSingleValue, kOwnSource, true}},
       false, nullptr, true, true},
      {"an option without attribute stops the run",
       true,
       {{rkSingleValue, kOwnSource, false}, {rkSingleValue, kOwnSource, true}},
       true, kRecalcBadAttr, false, false},
      {"no options", false, {}, true, nullptr, false, false},
      {"an empty list", true, {}, true, nullptr, false, false},
  };
  std::string expected = "правило 0\r\n";
  int n = 0;
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    ++n;
    const std::string rule = "правило " + std::to_string(n);
    WriteRule(rule);
    const std::string name = "Имя " + std::to_string(n);
    std::unique_ptr<TDPAttr> namePart;
    if (item.Edit) {
      namePart = PartOn(TOMAttrAddr(Model.Client, Model.ClientName, 0));
      namePart->SetAutoApply(false);
      namePart->SetValueText(name);
      Run();
      ASSERT_TRUE(Source->IsModifying());
    }
    Button->SetOptions(item.HasOptions ? Options(item.Specs) : nullptr);
    const std::size_t logged = Lines(kRecalcLogChannel).size();
    const int version = Source->DataVersion();

    if (item.Error) {
      EXPECT_THROW_MSG(Button->ExecuteClick(), plat::Exception, item.Error);
    } else {
      EXPECT_NO_THROW(Button->ExecuteClick());
    }
    Run();

    const bool ran = item.Recalculated;
    EXPECT_EQ(item.Edit && !ran, Source->IsModifying());
    EXPECT_EQ(ran, version != Source->DataVersion()) << "the card's source re-read";
    if (ran) expected = rule + "\r\n";
    EXPECT_TEXT_EQ(expected, Current(Result));
    if (item.Edit && ran) EXPECT_TEXT_EQ(name, Current(Model.ClientName)) << "the edit was lost";
    const std::vector<std::string> lines = Lines(kRecalcLogChannel);
    ASSERT_EQ(logged + (item.MissingLogged ? 1 : 0), lines.size());
    if (item.MissingLogged) EXPECT_TEXT_EQ(kRecalcMissingSource, lines.back());
    if (Source->IsModifying()) Source->EndModify(false, false);
    Run();
  }
}

// The options are kept with the button only while it has them, and come back as they were.
TEST_F(RecalcButtonTest, StoredButtonsKeepTheirOptions) {
  struct TCase {
    const char* Name;
    bool HasOptions;
    std::vector<TOptionSpec> Specs;
  };
  const TCase cases[] = {
      {"none", false, {}},
      {"an empty list", true, {}},
      {"three, one without attribute",
       true,
       {{rkSingleValue, kOwnSource, true}, {rkValueList, kMissingSource, false},
        {rkReinit, kOwnSource, true}}},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    Button->SetOptions(item.HasOptions ? Options(item.Specs) : nullptr);
    PCellTree record = SavedRecord(Button);
    {
      TObjMaker maker(TObjMaker::CreateOn, record, false);
      maker.EnterChild(2);
      EXPECT_EQ(item.HasOptions, FindKeyedValue(maker, kRecalcOptionsKey) != nullptr);
    }
    TRecalcButton* loaded = LoadOnto<TRecalcButton>(Card, record);
    FreeCellTree(record);
    ASSERT_NE(nullptr, loaded);
    ASSERT_EQ(item.HasOptions, loaded->Options() != nullptr);
    if (item.HasOptions) {
      TCellHolder saved = Button->Options()->SaveToCell();
      TCellHolder read = loaded->Options()->SaveToCell();
      EXPECT_TRUE(SameCell(saved.get(), read.get()));
      EXPECT_EQ(static_cast<int>(item.Specs.size()), loaded->Options()->Count());
    }
    FreeEntity(loaded);
  }
}

// The editor in design mode works on a copy: rows added and then cancelled leave the button's
// options as they were; OK gives the button the rows. A new option starts on the button's own
// data source; Cancel in the option dialog adds no row.
TEST_F(RecalcButtonTest, TheOptionsEditorChangesTheButtonOnlyOnOK) {
  SetDesignMode(true);
  struct TCase {
    const char* Name;
    bool HostOk;
  };
  const TCase cases[] = {{"cancelled", false}, {"applied", true}};
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    Button->SetOptions(Options({{rkReinit, kOwnSource, true}}));
    TCellHolder before = Button->Options()->SaveToCell();
    int rows = -1;
    TRecalcPropPanel* panel = nullptr;
    const auto addOption = [&](bool ok) {
      // The add action runs the option dialog modally: the step put first answers it.
      Step([&, ok] {
        Script.Steps.push_front([&, ok] {
          auto* dialog = test::ModalFormOf<TRecalcOptionDialog>();
          ASSERT_NE(nullptr, dialog);
          EXPECT_EQ(Source, dialog->SourceCombo()->GetSelectedDS()) << "not the button's source";
          EXPECT_FALSE(dialog->ActionOk->Enabled()) << "OK without an attribute";
          dialog->KindCombo()->SelectByData(rkSingleValue);
          const TOMAttrAddr name(Model.Client, Model.ClientName, 0);
          dialog->ShowAttr(&name);
          if (ok) {
            ClickNow(Centre(dialog->ButtonOk));
          } else {
            ClickNow(Centre(dialog->ButtonCancel));
          }
        });
        panel->AddAction()->Execute();
      });
    };
    Step([&] {
      auto* host = test::ModalFormOf<TKRPropHostDialog>();
      ASSERT_NE(nullptr, host);
      panel = dynamic_cast<TRecalcPropPanel*>(host->Panel());
      ASSERT_NE(nullptr, panel);
      ASSERT_EQ(1, panel->List()->Items()->Count());
      // The row: the kind, the data source found by its index, the attribute and its type.
      auto* row = dynamic_cast<TKRTreeItem*>(panel->List()->Items()->GetItem(0));
      ASSERT_NE(nullptr, row);
      const auto text = [row](int column) {
        return row->GetValue(column)->GetTextContainer()->Text();
      };
      EXPECT_TEXT_EQ("Реинициализация", text(0));
      EXPECT_TEXT_EQ(EntityCaption(Source), text(1));
      EXPECT_TEXT_EQ("Итог", text(2));
      EXPECT_FALSE(text(3).empty()) << "no type of the attribute";
    });
    addOption(true);
    addOption(false);
    addOption(true);
    Step([&] {
      rows = panel->List()->Items()->Count();
      auto* host = test::ModalFormOf<TKRPropHostDialog>();
      ASSERT_NE(nullptr, host);
      ClickNow(Centre(item.HostOk ? host->ButtonOk : host->ButtonCancel));
    });
    // In design mode a press on the control selects the button: the click comes as its action.
    Button->ExecuteClick();
    Run();
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TRUE(Script.Steps.empty());
    EXPECT_EQ(3, rows) << "a cancelled option dialog added a row";
    ASSERT_NE(nullptr, Button->Options());
    if (item.HostOk) {
      ASSERT_EQ(3, Button->Options()->Count());
      for (int i = 1; i < 3; ++i) {
        const TRecalcOption* added = Button->Options()->Option(i);
        EXPECT_EQ(rkSingleValue, added->Kind);
        EXPECT_EQ(Source->DirectoryIndex(), added->DataSourceIndex);
        ASSERT_NE(nullptr, added->AttrAddr());
        EXPECT_EQ(Model.ClientName, added->AttrAddr()->IDA);
      }
    } else {
      TCellHolder after = Button->Options()->SaveToCell();
      EXPECT_TRUE(SameCell(before.get(), after.get())) << "Cancel changed the button";
    }
  }
}

// The option dialog: OK only while an attribute is chosen; another kind or data source clears the
// attribute; OK writes the data source's index, the kind and the attribute.
TEST_F(RecalcButtonTest, TheOptionDialogNeedsAnAttributeAndWritesTheChoice) {
  auto* other = dynamic_cast<TClDataSource*>(Card->AddDataSource(true));
  ASSERT_NE(nullptr, other);
  ASSERT_NE(Source->DirectoryIndex(), other->DirectoryIndex());
  other->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));

  TRecalcOption option;
  option.Kind = rkValueList;
  option.DataSourceIndex = Source->DirectoryIndex();
  option.SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Client, Result, 0));
  TRecalcOptionDialog dialog;
  dialog.SetOption(&option);
  dialog.SetDirectory(Card->GetDirectory());
  dialog.LoadValues();
  EXPECT_EQ(Source, dialog.SourceCombo()->GetSelectedDS());
  EXPECT_EQ(rkValueList, dialog.KindCombo()->GetSelectedData());
  ASSERT_NE(nullptr, dialog.AttrAddr());
  EXPECT_TRUE(dialog.ActionOk->Enabled());

  dialog.KindCombo()->SelectByData(rkReinit);
  EXPECT_EQ(nullptr, dialog.AttrAddr()) << "another kind kept the attribute";
  EXPECT_FALSE(dialog.ActionOk->Enabled());
  const TOMAttrAddr total(Model.Order, Model.OrderTotal, 0);
  dialog.ShowAttr(&total);
  EXPECT_TRUE(dialog.ActionOk->Enabled());
  dialog.SourceCombo()->SelectDataSource(other);
  EXPECT_EQ(nullptr, dialog.AttrAddr()) << "another data source kept the attribute";
  EXPECT_FALSE(dialog.ActionOk->Enabled());
  dialog.ShowAttr(&total);

  dialog.ApplyValues();
  EXPECT_EQ(rkReinit, option.Kind);
  EXPECT_EQ(other->DirectoryIndex(), option.DataSourceIndex);
  ASSERT_NE(nullptr, option.AttrAddr());
  EXPECT_EQ(Model.OrderTotal, option.AttrAddr()->IDA);
  EXPECT_NE(dialog.AttrAddr(), option.AttrAddr()) << "the option shares the dialog's address";
}

// The designer's place action: offered on the card itself, not on a button on it nor without a
// selection; it puts a new button on the card, over the card's data source, at the selection.
TEST_F(RecalcButtonTest, ThePlaceActionPutsAButtonOnTheSelectedForm) {
  SetDesignMode(true);
  // The card's client panel, where buttons go.
  const auto cardPanel = [this] { return Button->GetParentClientPanel(); };
  TKRCustomAction* action = Session()->SessionActions()->FindByName(kPlaceRecalcButtonAction);
  ASSERT_NE(nullptr, action);
  const auto select = [&](TScenarioEntity* entity) {
    Session()->Selection()->SetSelected(entity);
    if (entity) Session()->Selection()->Point = cardPanel()->ClientToScreen({200, 300});
    Run();
    Session()->MapContextActions();
    return action->Visible();
  };
  EXPECT_FALSE(select(nullptr));
  EXPECT_FALSE(select(Button)) << "offered on a button";
  ASSERT_TRUE(select(Card));

  const int children = Card->GetChildCount();
  ASSERT_TRUE(action->Execute());
  Run();
  ASSERT_EQ(children + 1, Card->GetChildCount());
  auto* placed = dynamic_cast<TRecalcButton*>(Card->GetScenarioChild(children));
  ASSERT_NE(nullptr, placed);
  EXPECT_EQ(Source, placed->DataSource());
  EXPECT_EQ(nullptr, placed->Options());
  ASSERT_NE(nullptr, placed->Button());
  EXPECT_TRUE(placed->Button()->Visible());
  EXPECT_TEXT_EQ("Пересчет", placed->Button()->Text().Text());
  const plat::TPoint at = cardPanel()->ScreenToClient(Session()->Selection()->Point);
  EXPECT_LE(std::abs(placed->Button()->Left() - at.X), 5);
  // The placer may move it down a row, never back to the origin.
  EXPECT_GE(placed->Button()->Top(), at.Y - 5);
  Session()->Selection()->SetSelected(nullptr);
}

}  // namespace
}  // namespace kr
