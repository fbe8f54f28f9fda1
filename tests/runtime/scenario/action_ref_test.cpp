// The action reference: its stored form through the action class list, and its execution through
// the entity that owns it (every same-captioned action of the named entity; nothing for a target
// that is gone or a reference that is not bound).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "foundation/cells/obj_maker.h"
#include "platform/gui/keys.h"
#include "runtime/scenario/action_ref.h"
#include "runtime/runtime_start.h"
#include "runtime/scenario/scenario_entity.h"
#include "shell_fixture.h"
#include "ui/actions/kr_action.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// A form's directory without data sources: it only makes its entity the root of name look-ups.
class TEmptyDirectory : public TScenarioDSDirectory {
 public:
  void RegisterDataSource(TScenarioDataSource*, bool) override {}
  int DataSourceCount() const override { return 0; }
  TScenarioDataSource* DataSourceAt(int) const override { return nullptr; }
  TScenarioDataSource* FindByIndex(int) const override { return nullptr; }
  TScenarioDataSource* FindByReference(const std::string&, PConstCell, bool) const override {
    return nullptr;
  }
};

class TRefTestEntity : public TScenarioEntity {
 public:
  KR_CLASS(TRefTestEntity, TScenarioEntity)
  explicit TRefTestEntity(plat::TComponent* owner = nullptr) : TScenarioEntity(owner) {}
};

// Counts its runs.
class TCountingAction : public TKRAction {
 public:
  TCountingAction(plat::TComponent* owner, const std::string& caption) : TKRAction(owner) {
    SetCaption(caption);
    OnExecute = [this](TObject*) { ++Runs; };
  }
  int Runs = 0;
};

class ActionRefTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    RegisterRuntimeClasses();
    Form = new TRefTestEntity(&Owner);
    Form->SetDirectory(std::make_unique<TEmptyDirectory>());
    Target = Child("Цель");
    Button = Child("Кнопка");
    for (const char* caption : {"Пуск", "Стоп", "Пуск"}) {
      auto* action = new TCountingAction(&Owner, caption);  // the owner frees it
      Target->EntityActions().AddAction(action);
      Actions.push_back(action);
    }
  }

  TRefTestEntity* Child(const std::string& name) {
    auto* entity = new TRefTestEntity(&Owner);
    entity->SetParentEntity(Form);
    entity->SetIdentName(name);
    return entity;
  }

  std::vector<int> Runs() const {
    std::vector<int> runs;
    for (TCountingAction* action : Actions) runs.push_back(action->Runs);
    return runs;
  }

  plat::TComponent Owner;
  TRefTestEntity* Form = nullptr;
  TRefTestEntity* Target = nullptr;
  TRefTestEntity* Button = nullptr;
  std::vector<TCountingAction*> Actions;
};

TEST_F(ActionRefTest, RunsEverySameCaptionedActionOfTheNamedEntityOnly) {
  auto* reference = new TKRActionEntityRef;
  reference->SetCaption("Запустить");
  reference->EntityName = "Цель";
  reference->ActionName = "Пуск";
  Button->UserActions().AddAction(reference);  // the owner binds it
  EXPECT_EQ(reference->Resolver(), Button);

  EXPECT_TRUE(reference->Execute());
  EXPECT_EQ((std::vector<int>{1, 0, 1}), Runs());

  // A caption is matched exactly.
  reference->ActionName = "пуск";
  reference->Execute();
  EXPECT_EQ((std::vector<int>{1, 0, 1}), Runs());

  // The target renamed: the reference finds nothing and runs nothing.
  reference->ActionName = "Пуск";
  Target->SetIdentName("Другая");
  reference->Execute();
  EXPECT_EQ((std::vector<int>{1, 0, 1}), Runs());
}

TEST_F(ActionRefTest, AnUnboundReferenceDoesNothing) {
  TKRActionEntityRef reference;
  reference.EntityName = "Цель";
  reference.ActionName = "Пуск";
  reference.Execute();
  EXPECT_EQ((std::vector<int>{0, 0, 0}), Runs());
}

TEST_F(ActionRefTest, TheStoredFormKeepsCaptionHotKeyAndBothNames) {
  const plat::TShortCut hotKey = plat::TextToShortCut("Ctrl+R");
  ASSERT_NE(0, hotKey);
  TKRActionEntityRef reference;
  reference.SetCaption("Ссылка");
  reference.SetShortCut(hotKey);
  reference.EntityName = "Цель";
  reference.ActionName = "Стоп";

  TObjMaker record(TObjMaker::CreateNew);
  reference.SaveToMaker(record);
  // Made back by class name, as an entity's user-action list loads it.
  std::unique_ptr<TKRCustomAction> made =
      ActionClassList().FindClass("TKRActionEntityRef")->CreateAs<TKRCustomAction>();
  made->LoadFromMaker(record);
  auto* copy = dynamic_cast<TKRActionEntityRef*>(made.get());
  ASSERT_NE(nullptr, copy);
  EXPECT_TEXT_EQ("Ссылка", copy->Caption());
  EXPECT_EQ(hotKey, copy->ShortCut());
  EXPECT_TEXT_EQ("Цель", copy->EntityName);
  EXPECT_TEXT_EQ("Стоп", copy->ActionName);

  // An empty record reads as an unset reference.
  TObjMaker empty(TObjMaker::CreateNew);
  copy->LoadFromMaker(empty);
  EXPECT_TEXT_EQ("", copy->Caption());
  EXPECT_EQ(0, copy->ShortCut());
  EXPECT_TEXT_EQ("", copy->EntityName);
}

// Only named entities with actions are listed, each with its actions; an entity item itself
// cannot be confirmed.
TEST_F(ActionRefTest, TheSelectionDialogListsNamedEntitiesWithActionsAndConfirmsOnlyActions) {
  TRefTestEntity* unnamed = Child("");
  unnamed->EntityActions().AddAction(new TCountingAction(&Owner, "Скрыто"));
  TRefTestEntity* nested = new TRefTestEntity(&Owner);
  nested->SetParentEntity(Button);
  nested->SetIdentName("Вложенная");
  nested->EntityActions().AddAction(new TCountingAction(&Owner, "Печать"));

  TSelectActionDialog dialog;
  dialog.SetEntity(nested);  // listed from the form, not from the edited entity
  dialog.LoadValues();
  std::vector<std::string> listed;
  TKRTreeItemList* top = dialog.Tree()->Items();
  for (int i = 0; i < top->Count(); ++i) {
    auto* item = static_cast<TKRTreeItem*>(top->GetItem(i));
    std::string line = item->Text() + ":";
    TKRTreeItemList* actions = item->ChildList();
    for (int j = 0; actions && j < actions->Count(); ++j) {
      line += " " + static_cast<TKRTreeItem*>(actions->GetItem(j))->Text();
    }
    listed.push_back(line);
  }
  EXPECT_EQ((std::vector<std::string>{"Цель: Пуск Стоп Пуск", "Вложенная: Печать"}), listed);

  EXPECT_FALSE(dialog.ActionOk->Enabled());
  auto* entityItem = static_cast<TKRTreeItem*>(top->GetItem(1));
  dialog.Tree()->SelectItem(entityItem);
  EXPECT_FALSE(dialog.ActionOk->Enabled());
  EXPECT_TEXT_EQ("", dialog.SelectedActionName());
  dialog.Tree()->SelectItem(entityItem->ChildList()->GetItem(0));
  EXPECT_TRUE(dialog.ActionOk->Enabled());
  EXPECT_TEXT_EQ("Вложенная", dialog.SelectedEntityName());
  EXPECT_TEXT_EQ("Печать", dialog.SelectedActionName());
}

TEST_F(ActionRefTest, ThePanelLoadsAndAppliesTheReference) {
  TKRActionEntityRef reference;
  reference.SetCaption("Ссылка");
  reference.SetShortCut(plat::TextToShortCut("Ctrl+R"));
  reference.EntityName = "Цель";
  reference.ActionName = "Пуск";
  TKRActionEntityRefPropPanel panel;
  EXPECT_EQ("Ссылка на действие", panel.Caption());
  panel.SetAction(&reference);
  panel.LoadValues();
  EXPECT_TEXT_EQ("Ссылка", panel.CaptionEdit()->Text().Text());
  EXPECT_TEXT_EQ(plat::ShortCutToText(reference.ShortCut()), panel.HotKeyEdit()->Text().Text());
  EXPECT_TEXT_EQ("Цель.Пуск", panel.ActionEdit()->Text().Text());

  // Edited: a new caption, a hot-key text that names no key, another target.
  panel.CaptionEdit()->SetTextSilently("Новая");
  panel.HotKeyEdit()->SetTextSilently("не клавиша");
  panel.SetTarget("Кнопка", "Стоп");
  EXPECT_TEXT_EQ("Кнопка.Стоп", panel.ActionEdit()->Text().Text());
  panel.ApplyValues();
  EXPECT_TEXT_EQ("Новая", reference.Caption());
  EXPECT_EQ(0, reference.ShortCut());
  EXPECT_TEXT_EQ("Кнопка", reference.EntityName);
  EXPECT_TEXT_EQ("Стоп", reference.ActionName);
}

}  // namespace
}  // namespace kr::test
