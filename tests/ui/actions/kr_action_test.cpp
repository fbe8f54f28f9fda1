// The program's actions: shortcuts and their lookup in lists, the named constructors, stored
// overrides, list ownership and free notifications, unique names, copying, groups built from one
// or several sources, the disabler, image address and image reaching the links of this library,
// and the class list of action kinds.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "platform/exception.h"
#include "platform/gui/keys.h"
#include "platform/gui/menus.h"
#include "platform/gui/win_control.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/ui_fixture.h"

namespace kr {
namespace {

using plat::scAlt;
using plat::scCtrl;
using plat::scShift;

// A shortcut is one value that combines modifier flags with a key code, so the tests can compare
// shortcuts with a plain ==.
constexpr plat::TShortCut kCtrlC = scCtrl | 'C';
constexpr plat::TShortCut kCtrlIns = scCtrl | plat::VK_INSERT;
// Function keys have consecutive codes, so F1 + 4 is F5. It carries no modifier flag, which is why
// its text is just "F5".
constexpr plat::TShortCut kF5 = plat::VK_F1 + 4;

// An action that counts its runs and the source objects it saw, and tells when it is freed.
class TProbeAction : public TKRAction {
 public:
  // The counter behind freed must outlive the action, because the destructor writes through it.
  explicit TProbeAction(plat::TComponent* owner = nullptr, std::string name = {},
                        int* freed = nullptr)
      : TKRAction(owner), Freed(freed) {
    SetName(name);
    // The counting lives in OnExecute itself, so a test that replaces or clears this handler also
    // stops Runs and Sources from growing.
    OnExecute = [this](TObject*) {
      ++Runs;
      // The source is read while the handler runs. ExecuteWith clears it afterwards, so a test
      // that asked the action later would get null.
      Sources.push_back(SourceObject());
    };
  }
  ~TProbeAction() override {
    // Several actions may share one counter. An action freed twice would then push the total above
    // the number of actions made, and one never freed would leave it below.
    if (Freed) ++*Freed;
  }
  int Runs = 0;
  std::vector<TObject*> Sources;
  int* Freed;
};

// A grouped action of a source object that records which source ran it.
class TSourceAction : public TKRGroupedAction {
 public:
  // The group name joins actions across lists, while the caption tells in the log which source
  // ran. The log is kept as a pointer and must outlive the action.
  TSourceAction(const std::string& group, const std::string& caption, std::vector<std::string>* log)
      : Log(log) {
    GroupName = group;
    SetCaption(caption);
    OnExecute = [this](TObject*) { Log->push_back(Caption()); };
  }
  std::vector<std::string>* Log;
};

// An action kind with a field of its own, stored in the overrides' child 5.
class TScriptAction : public TKRAction {
 public:
  KR_CLASS(TScriptAction, TKRAction)
  std::string Script;
  // An empty script writes no cell, so child 5 stays empty for it. The number 1 counts inside
  // child 5 and does not collide with cell 1 of the outer level, which holds the caption.
  void SaveToMaker(TObjMaker& maker) override {
    if (!Script.empty()) maker.WriteString(1, Script);
  }
  void LoadFromMaker(TObjMaker& maker) override { Script = maker.ReadString(1); }
};

// The link of a control of this library, recording what the action hands it.
class TImageLink : public TKRCustomActionLink {
 public:
  using TKRCustomActionLink::TKRCustomActionLink;
  // Each call is appended instead of overwriting the last one, so a test sees both what arrived
  // and how often. A repeated notice makes the vector longer and fails the comparison.
  void SetImageAddr(const std::string& value) override { Addrs.push_back(value); }
  // Only the pointer is kept, for comparison. The action may have freed the image by the time a
  // test looks, so an entry must not be dereferenced.
  void SetImage(const TKRImage* image) override { Images.push_back(image); }
  std::vector<std::string> Addrs;
  std::vector<const TKRImage*> Images;
};

class TImageControl : public plat::TWinControl {
 public:
  // The cast is unchecked and relies on CreateActionLink below making a TImageLink. Change the two
  // together.
  TImageLink* Link() const { return static_cast<TImageLink*>(ActionLink()); }

 protected:
  // This factory supplies the link when an action is bound to the control, which is how the
  // recorder takes the place of the default link.
  std::unique_ptr<plat::TControlActionLink> CreateActionLink() override {
    return std::make_unique<TImageLink>(this);
  }
};

class TImageMenuLink : public TKRCustomMenuActionLink {
 public:
  using TKRCustomMenuActionLink::TKRCustomMenuActionLink;
  void SetImageAddr(const std::string& value) override { Addrs.push_back(value); }
  std::vector<std::string> Addrs;
};

class TImageMenuItem : public plat::TMenuItem {
 public:
  // As with the control above, the unchecked cast holds because this class's CreateActionLink
  // makes a TImageMenuLink.
  TImageMenuLink* Link() const { return static_cast<TImageMenuLink*>(ActionLink()); }

 protected:
  std::unique_ptr<plat::TMenuActionLink> CreateActionLink() override {
    return std::make_unique<TImageMenuLink>(this);
  }
};

class KRActionTest : public test::UiTest {};

// --- Shortcuts ---

struct ShortCutsCase {
  const char* Name;
  plat::TShortCut Main;
  // Shortcuts added after the main one, in order. Entry i here is shortcut i + 1 of the action.
  std::vector<plat::TShortCut> Extra;
  const char* Text;
};

TEST_F(KRActionTest, ShortCutsTextJoinsTheMainAndExtraShortcuts) {
  const ShortCutsCase cases[] = {
      {"main and one extra", kCtrlC, {kCtrlIns}, "Ctrl+C, Ctrl+Ins"},
      {"main only", kF5, {}, "F5"},
      {"none", 0, {}, ""},
      {"extra without a main one", 0, {kF5, scShift | plat::VK_DELETE}, "F5, Shift+Del"},
      {"three", scAlt | 'X', {kCtrlC, kF5}, "Alt+X, Ctrl+C, F5"},
  };
  for (const ShortCutsCase& c : cases) {
    TKRAction action;
    action.SetShortCut(c.Main);
    // The extras go in even when the main shortcut is 0. In the case "extra without a main one"
    // the text then lists two shortcuts although the action counts three.
    for (plat::TShortCut extra : c.Extra) action.AddShortCut(extra);
    EXPECT_EQ(action.ShortCutsText(), c.Text) << c.Name;
    // The main shortcut takes index 0 even when it is 0, hence the + 1: the case "none" has a
    // count of 1 and an empty text, and "three" has 2 + 1 = 3.
    ASSERT_EQ(action.ShortCutCount(), static_cast<int>(c.Extra.size()) + 1) << c.Name;
    EXPECT_EQ(action.GetShortCut(0), c.Main) << c.Name;
    for (std::size_t i = 0; i < c.Extra.size(); ++i) {
      EXPECT_EQ(action.GetShortCut(static_cast<int>(i) + 1), c.Extra[i]) << c.Name;
      EXPECT_TRUE(action.HasShortCut(c.Extra[i])) << c.Name;
    }
    EXPECT_TRUE(action.HasShortCut(c.Main)) << c.Name;  // a main shortcut of 0 matches 0
    EXPECT_FALSE(action.HasShortCut(scCtrl | 'Q')) << c.Name;
  }
}

TEST_F(KRActionTest, GetShortCutOutsideTheShortcutsRaises) {
  TKRAction action;
  // The unset main shortcut and this extra fill indexes 0 and 1, so 2 is the first index past the
  // end.
  action.AddShortCut(kF5);
  EXPECT_THROW(action.GetShortCut(2), plat::Exception);
  EXPECT_THROW(action.GetShortCut(-1), plat::Exception);
}

TEST_F(KRActionTest, ListFindsAnActionByEitherShortcutAndByExactName) {
  TKRActionList list;
  TProbeAction plain(nullptr, "Plain");
  TProbeAction copy(nullptr, "Copy");
  copy.SetShortCut(kCtrlC);
  copy.AddShortCut(kCtrlIns);
  // The action without a shortcut comes first, so a lookup that took 0 for a match would stop at
  // it before reaching the other.
  list.AddActions({&plain, &copy});
  EXPECT_EQ(list.FindByShortCut(kCtrlC), &copy);
  EXPECT_EQ(list.FindByShortCut(kCtrlIns), &copy);
  EXPECT_EQ(list.FindByShortCut(kF5), nullptr);
  // No shortcut finds nothing, although the plain action's missing shortcut "matches" 0.
  EXPECT_EQ(list.FindByShortCut(0), nullptr);
  EXPECT_FALSE(list.ExecuteShortCut(0, nullptr));
  EXPECT_EQ(plain.Runs, 0);
  EXPECT_EQ(list.FindByName("Copy"), &copy);
  EXPECT_EQ(list.FindByName("copy"), nullptr);
  EXPECT_EQ(list.FindByName("Paste"), nullptr);
}

TEST_F(KRActionTest, ExecuteShortCutSkipsADisabledFirstActionAndHandsOverTheSource) {
  TKRActionList list;
  TProbeAction first, second, third;
  // All three share F5, so only their order in the list decides which is tried first.
  for (TProbeAction* action : {&first, &second, &third}) {
    action->SetShortCut(kF5);
    list.AddAction(action);
  }
  // The first refuses because it is disabled, the search goes on to the second, which runs, and
  // the third is never reached.
  first.SetEnabled(false);
  TObject source;
  EXPECT_TRUE(list.ExecuteShortCut(kF5, &source));
  EXPECT_EQ(first.Runs, 0);
  EXPECT_EQ(second.Runs, 1);
  EXPECT_EQ(third.Runs, 0);  // the first that ran ended the search
  EXPECT_EQ(second.Sources, std::vector<TObject*>{&source});
  EXPECT_EQ(second.SourceObject(), nullptr);  // only for the execution

  // An invisible action is refused like a disabled one. The first is still disabled from above, so
  // no candidate for F5 is left.
  second.SetVisible(false);
  third.SetEnabled(false);
  EXPECT_FALSE(list.ExecuteShortCut(kF5, &source));
  EXPECT_FALSE(list.ExecuteShortCut(kCtrlC, &source));
  EXPECT_EQ(first.SourceObject(), nullptr);  // a refused execution keeps no source either
}

TEST_F(KRActionTest, ExecuteShortCutSurvivesAHandlerThatFreesTheNextCandidate) {
  TKRActionList list;
  auto* first = new TProbeAction();
  auto* second = new TProbeAction();
  first->SetShortCut(kF5);
  second->SetShortCut(kF5);
  list.AddActions({first, second});
  // The first does not count as executed (no handler), but frees the second on its update.
  first->OnExecute = nullptr;
  // The update handler runs during the attempt to execute, so the second action disappears in the
  // middle of the search. The search must not follow a pointer it noted before that.
  first->OnUpdate = [&](TObject*) { delete second; };
  EXPECT_FALSE(list.ExecuteShortCut(kF5, nullptr));
  // The freed action left the list through its free notification; only the first remains.
  EXPECT_EQ(list.Count(), 1);
  // The list does not own its actions by default, so the test frees the one that is left.
  delete first;
}

// --- Executing ---

TEST_F(KRActionTest, ExecuteWithHandsTheSourceToTheHandlerAndClearsItAfterwards) {
  TProbeAction action;
  TObject source;
  EXPECT_TRUE(action.ExecuteWith(&source));
  EXPECT_EQ(action.Sources, std::vector<TObject*>{&source});
  EXPECT_EQ(action.SourceObject(), nullptr);
  // Also when the handler raises.
  action.OnExecute = [](TObject*) { RaiseError("сбой"); };
  // The source has to be cleared on the way out of an exception too; otherwise the action would
  // keep a pointer to an object that may be gone by its next run.
  EXPECT_THROW(action.ExecuteWith(&source), EKRException);
  EXPECT_EQ(action.SourceObject(), nullptr);
  // A handler may free its own action.
  auto* self = new TKRAction();
  // The handler deletes the object that holds it. ExecuteWith therefore must not touch the action
  // after the handler returns, not even to clear the source, and still has to answer true.
  self->OnExecute = [self](TObject*) { delete self; };
  EXPECT_TRUE(self->ExecuteWith(&source));
}

// --- Named constructors ---

TEST_F(KRActionTest, NamedConstructorsFillTheirPropertiesAndTheOwnerOwns) {
  plat::TComponent owner;
  int runs = 0;
  // One handler serves all five actions. Each is executed once below, so a count of 5 shows that
  // every constructor stored it.
  auto run = [&](TObject*) { ++runs; };
  // The texts after the handler are image address, hint, caption and category. They are all
  // strings, so swapping hint and caption would still compile; the different texts here make such
  // a swap show.
  TKRAction* a = TKRAction::Create(&owner, run, "sys:open", "Открыть файл", "Открыть", "Файл");
  TKRAction* b = TKRAction::CreateNamed(&owner, run, "sys:save", "h", "Сохранить", "Файл",
                                        "actSave");
  TKRAction* c = TKRAction::CreateWithShortCut(&owner, run, kCtrlC, "editcopy", "Скопировать");
  TKRAction* d = TKRAction::CreateWithShortCutNamed(&owner, run, kF5, "refresh", "Обновить",
                                                    "actRefresh");
  TKRAction* e = TKRAction::CreateForItem(&owner, run, kCtrlIns, "item", "Пункт");

  EXPECT_EQ(a->ImageAddr(), "sys:open");
  EXPECT_TEXT_EQ("Открыть файл", a->Hint());
  EXPECT_TEXT_EQ("Открыть", a->Caption());
  EXPECT_TEXT_EQ("Файл", a->Category());
  EXPECT_EQ(a->Name(), "");
  EXPECT_EQ(b->Name(), "actSave");
  EXPECT_EQ(b->ImageAddr(), "sys:save");
  EXPECT_EQ(c->ShortCut(), kCtrlC);
  EXPECT_TEXT_EQ("Скопировать", c->Hint());  // the caption is also the hint
  EXPECT_EQ(c->ImageAddr(), "editcopy");
  EXPECT_EQ(d->Name(), "actRefresh");
  EXPECT_TEXT_EQ("Обновить", d->Hint());
  EXPECT_EQ(d->ShortCut(), kF5);
  // The item's defaults are stored and applied.
  EXPECT_EQ(e->DefaultShortCut, kCtrlIns);
  EXPECT_EQ(e->DefaultImageAddr, "item");
  EXPECT_TEXT_EQ("Пункт", e->DefaultCaption);
  EXPECT_EQ(e->ShortCut(), kCtrlIns);
  EXPECT_EQ(e->ImageAddr(), "item");
  EXPECT_TEXT_EQ("Пункт", e->Caption());

  for (TKRAction* action : {a, b, c, d, e}) {
    EXPECT_EQ(action->Owner(), &owner);
    EXPECT_TRUE(action->Execute());
  }
  EXPECT_EQ(runs, 5);
}

TEST_F(KRActionTest, RestoreDefaultsPutsBackCaptionImageHintAndShortcut) {
  // With no owner given, the test owns the action. The null handler does no harm because the
  // action is never executed.
  std::unique_ptr<TKRAction> action(TKRAction::CreateForItem(nullptr, nullptr, kF5, "a", "A"));
  action->DefaultHint = "подсказка";
  action->SetCaption("B");
  action->SetImageAddr("b");
  // Clearing the shortcut is a change like any other: the restore has to replace the 0 with F5
  // again.
  action->SetShortCut(0);
  action->RestoreDefaults();
  EXPECT_EQ(action->Caption(), "A");
  EXPECT_EQ(action->ImageAddr(), "a");
  EXPECT_TEXT_EQ("подсказка", action->Hint());
  EXPECT_EQ(action->ShortCut(), kF5);
}

// --- Stored overrides ---

TEST_F(KRActionTest, SaveOverridesOfAnActionAtItsDefaultsHoldsOnlyChildFive) {
  std::unique_ptr<TKRAction> action(TKRAction::CreateForItem(nullptr, nullptr, kF5, "a", "A"));
  action->DefaultHint = "h";
  // Setting DefaultHint leaves the current hint alone, so both are set to the same text. Otherwise
  // the hint would differ from its default and be stored in cell 2.
  action->SetHint("h");
  std::unique_ptr<TObjMaker> saved = action->SaveOverrides();
  // Cells 1 to 4 stand for caption, hint, image address and shortcut. A null cell means that the
  // property equals its default.
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(saved->CellAt(n), nullptr) << n;
  EXPECT_TRUE(saved->IsNode(5));
  EXPECT_EQ(saved->ChildCount(5), 0);
  // The count reaches up to the highest number in use, so it is 5 although cells 1 to 4 are empty.
  // Child 5 is written even when the action kind has nothing to put in it.
  EXPECT_EQ(saved->ChildCount(), 5);
}

TEST_F(KRActionTest, SaveOverridesStoresWhatDiffersAndLoadOverridesPutsItBack) {
  std::unique_ptr<TScriptAction> action(new TScriptAction());
  action->DefaultCaption = "A";
  action->DefaultImageAddr = "a";
  action->DefaultShortCut = kF5;
  // The defaults are applied first, so that the setters below create the differences that get
  // stored.
  action->RestoreDefaults();
  action->SetCaption("Моя команда");
  action->SetHint("Моя подсказка");
  action->SetImageAddr("sys:mine");
  action->SetShortCut(kCtrlC);
  action->Script = "ShowMessage(1)";
  std::unique_ptr<TObjMaker> saved = action->SaveOverrides();
  EXPECT_TEXT_EQ("Моя команда", saved->ReadString(1));
  EXPECT_TEXT_EQ("Моя подсказка", saved->ReadString(2));
  EXPECT_EQ(saved->ReadString(3), "sys:mine");
  EXPECT_EQ(saved->ReadInteger(4), kCtrlC);
  saved->EnterChild(5);
  EXPECT_EQ(saved->ReadString(1), "ShowMessage(1)");
  // Back to the outer level, where the numbers 1 to 4 mean the action's own properties again,
  // before the same maker is loaded below.
  saved->LeaveChild();

  // Into a fresh action of the same kind, whose image links hear of the address.
  TScriptAction fresh;
  fresh.DefaultCaption = "A";
  fresh.RestoreDefaults();
  TImageControl control;
  // The control is bound before the load, so its link can hear of the address while the overrides
  // are being applied.
  control.SetAction(&fresh);
  fresh.LoadOverrides(*saved);
  EXPECT_TEXT_EQ("Моя команда", fresh.Caption());
  EXPECT_TEXT_EQ("Моя подсказка", fresh.Hint());
  EXPECT_EQ(fresh.ImageAddr(), "sys:mine");
  EXPECT_EQ(fresh.ShortCut(), kCtrlC);
  EXPECT_EQ(fresh.Script, "ShowMessage(1)");
  // Exactly one entry: binding the control recorded nothing by itself, and the load announced the
  // address once.
  EXPECT_EQ(control.Link()->Addrs, std::vector<std::string>{"sys:mine"});
  EXPECT_TRUE(saved->Levels().empty());  // the maker is back where it was
}

TEST_F(KRActionTest, LoadOverridesChangesOnlyWhatTheTreeHolds) {
  TKRAction action;
  action.SetCaption("c");
  action.SetHint("h");
  action.SetImageAddr("i");
  action.SetShortCut(kF5);
  TObjMaker partial(TObjMaker::CreateNew);
  partial.WriteString(2, "новая");
  // 0x12345 is 74565 and does not fit into 16 bits. Cutting it down would give 0x2345, a shortcut
  // nobody chose; the load keeps F5 instead.
  partial.WriteInteger(4, 0x12345);  // no shortcut: left out
  action.LoadOverrides(partial);
  EXPECT_EQ(action.Caption(), "c");
  EXPECT_TEXT_EQ("новая", action.Hint());
  EXPECT_EQ(action.ImageAddr(), "i");
  EXPECT_EQ(action.ShortCut(), kF5);
  // A field of the wrong kind is a clear error.
  TObjMaker wrong(TObjMaker::CreateNew);
  // Cell 1 holds the caption and must be a string, so an integer there raises instead of being
  // converted.
  wrong.WriteInteger(1, 5);
  EXPECT_THROW_MSG(action.LoadOverrides(wrong), EKRException, "Ячейка не является строкой");
}

// --- Lists: ownership, free notifications, changes ---

TEST_F(KRActionTest, FreedActionLeavesANonOwningListWithoutAChange) {
  TKRActionList list;
  int changes = 0;
  list.OnChange = [&](TKRActionList* sender) {
    EXPECT_EQ(sender, &list);
    ++changes;
  };
  auto* gone = new TProbeAction();
  TProbeAction stays;
  list.AddAction(gone);
  list.AddAction(&stays);
  list.AddAction(gone);  // listed already: not again, no change
  // Two different actions were added, giving two changes; adding the first one again gave none.
  EXPECT_EQ(changes, 2);
  ASSERT_EQ(list.Count(), 2);
  delete gone;
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetAction(0), &stays);
  EXPECT_EQ(list.ActionCount(), 1);
  // Still two: an action that leaves because it was freed goes silently, whereas RemoveAction and
  // Clear fire OnChange.
  EXPECT_EQ(changes, 2);
  EXPECT_THROW(list.GetAction(1), plat::Exception);
  EXPECT_THROW(list.GetAction(-1), plat::Exception);
}

TEST_F(KRActionTest, ChangesFireOncePerAddRemoveAndClearAndOnceMoreAfterAddActions) {
  TKRActionList list;
  int changes = 0;
  list.OnChange = [&](TKRActionList*) { ++changes; };
  TProbeAction a, b, c;
  list.AddActions({&a, &b});
  // One change for each of the two actions and one more when AddActions is done: 2 + 1 = 3.
  EXPECT_EQ(changes, 3);
  list.RemoveAction(&a);
  EXPECT_EQ(changes, 4);
  list.RemoveAction(&a);  // not listed
  EXPECT_EQ(changes, 4);
  list.AddAction(&c);
  list.Clear();
  // Adding the third action makes 5. Clear then drops two actions, b and c, but fires only once,
  // which makes 6.
  EXPECT_EQ(changes, 6);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(KRActionTest, RemovedActionIsNoLongerWatched) {
  int freed = 0;
  TKRActionList list;
  auto* action = new TProbeAction(nullptr, "", &freed);
  list.AddAction(action);
  list.RemoveAction(action);
  // A second round of adding and removing shows that a watch is neither left over nor doubled when
  // the same action returns.
  list.AddAction(action);
  list.RemoveAction(action);
  delete action;  // the list must not hear of it, nor free it again at its end
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(KRActionTest, OwningListFreesItsActionsOnClearOnRemoveAndAtItsEnd) {
  int freed = 0;
  {
    TKRActionList list;
    EXPECT_FALSE(list.OwnsActions());
    // Ownership is off by default and has to be switched on before the list may free anything.
    list.SetOwnsActions(true);
    list.AddAction(new TProbeAction(nullptr, "", &freed));
    list.AddAction(new TProbeAction(nullptr, "", &freed));
    list.Clear();
    EXPECT_EQ(freed, 2);
    // One taken out is freed then, not kept alive by nobody.
    auto* removed = new TProbeAction(nullptr, "", &freed);
    list.AddAction(removed);
    // On an owning list this deletes the action, so the pointer must not be used afterwards.
    list.RemoveAction(removed);
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(list.Count(), 0);
    list.AddAction(new TProbeAction(nullptr, "", &freed));
    // An owned action that its own owner frees first leaves the list: it is not freed twice.
    plat::TComponent owner;
    // The owner is declared after the list and so is destroyed before it. It frees this action,
    // and the notification takes it off the list before the list frees what it still holds.
    list.AddAction(new TProbeAction(&owner, "", &freed));
  }
  // Two freed by Clear, one by RemoveAction, one by the owner and one by the list at its end: 5.
  EXPECT_EQ(freed, 5);
}

TEST_F(KRActionTest, ActionThatMerelyChangesOwnerStaysListed) {
  plat::TComponent first, second;
  // List and action share an owner, so the list is among the components told when the action
  // leaves that owner.
  auto* list = new TKRActionList(&first);
  auto* action = new TProbeAction(&first);
  list->AddAction(action);
  // Leaving an owner and being freed both reach the list as a removal. It may drop the action only
  // in the second case, since here the action lives on under its new owner.
  second.InsertComponent(action);  // the list's owner tells its components of the removal
  EXPECT_EQ(list->Count(), 1);
  delete action;
  EXPECT_EQ(list->Count(), 0);
}

// --- Unique names ---

TEST_F(KRActionTest, UniqueNamesRefusesASecondActionOfTheSameName) {
  TKRActionList list;
  list.UniqueNames = true;
  TProbeAction open(nullptr, "actOpen"), again(nullptr, "actOpen"), other(nullptr, "actOPEN");
  TProbeAction unnamed1, unnamed2;
  list.AddAction(&open);
  EXPECT_THROW_MSG(list.AddAction(&again), EKRException, "Совпадение имени");
  // The clash is found before anything is added, so the refused action leaves no trace in the
  // list.
  EXPECT_EQ(list.Count(), 1);
  list.AddAction(&open);  // the same action again is no clash
  list.AddAction(&other);  // names compare exactly
  list.AddAction(&unnamed1);
  list.AddAction(&unnamed2);  // unnamed actions never clash
  // The four are open, other and the two unnamed actions.
  EXPECT_EQ(list.Count(), 4);
  // Without the setting names may repeat.
  TKRActionList loose;
  loose.AddActions({&open, &again});
  EXPECT_EQ(loose.Count(), 2);
}

// --- Copying ---

TEST_F(KRActionTest, AssignCopiesImageShortcutsSourceAndDefaults) {
  TKRAction source;
  source.SetCaption("c");
  source.SetEnabled(false);
  source.SetImageAddr("sys:x");
  auto image = std::make_unique<TKRImage>();
  // An arbitrary width that marks this image, so that the copy can be recognised by its content.
  image->Width = 17;
  source.SetImage(std::move(image));
  source.SetShortCut(kF5);
  source.AddShortCut(kCtrlC);
  source.DefaultHint = "dh";
  source.DefaultImageAddr = "di";
  source.DefaultCaption = "dc";
  source.DefaultShortCut = kCtrlIns;

  TKRAction target;
  TImageControl control;
  control.SetAction(&target);
  target.Assign(&source);
  EXPECT_EQ(target.Caption(), "c");
  EXPECT_FALSE(target.Enabled());
  EXPECT_EQ(target.ImageAddr(), "sys:x");
  ASSERT_NE(target.Image(), nullptr);
  // Each action frees the image it holds, so sharing one image would free it twice.
  EXPECT_NE(target.Image(), source.Image());  // a copy
  EXPECT_EQ(target.Image()->Width, 17);
  EXPECT_EQ(target.ShortCutsText(), "F5, Ctrl+C");
  EXPECT_EQ(target.DefaultHint, "dh");
  EXPECT_EQ(target.DefaultImageAddr, "di");
  EXPECT_EQ(target.DefaultCaption, "dc");
  EXPECT_EQ(target.DefaultShortCut, kCtrlIns);
  EXPECT_EQ(control.Link()->Addrs, std::vector<std::string>{"sys:x"});
  // The link gets the target's own copy, not the source's image, which could be freed while the
  // target still shows its copy.
  EXPECT_EQ(control.Link()->Images, std::vector<const TKRImage*>{target.Image()});

  // A plain window-layer action gives only the common properties.
  plat::TCustomAction plain;
  plain.SetCaption("plain");
  target.Assign(&plain);
  EXPECT_EQ(target.Caption(), "plain");
  // What the plain action does not have keeps its earlier value: the address and both shortcuts
  // are still those of the first Assign.
  EXPECT_EQ(target.ImageAddr(), "sys:x");
  EXPECT_EQ(target.ShortCutCount(), 2);
}

TEST_F(KRActionTest, GroupedActionAssignAlsoCopiesTheGroupName) {
  TKRGroupedAction source, target;
  source.GroupName = "Печать";
  target.Assign(&source);
  EXPECT_TEXT_EQ("Печать", target.GroupName);
  TKRGroupedAction other;
  other.GroupName = "keep";
  TKRAction plain;
  // A plain action has no group name to give, so the target's own one must survive instead of
  // being emptied.
  other.Assign(&plain);
  EXPECT_EQ(other.GroupName, "keep");
}

TEST_F(KRActionTest, ListAssignCopiesReferencesWithoutAChangeAndWatchesThem) {
  TKRActionList source, target;
  int changes = 0;
  target.OnChange = [&](TKRActionList*) { ++changes; };
  TProbeAction kept;
  target.AddAction(&kept);
  // Adding the kept action fired a change. Counting starts anew so that only Assign is measured.
  changes = 0;
  auto* a = new TProbeAction();
  TProbeAction b;
  source.AddActions({a, &b});
  target.Assign(&source);
  EXPECT_EQ(changes, 0);
  // The action listed before is gone: Assign replaces the content and does not append to it.
  ASSERT_EQ(target.Count(), 2);
  EXPECT_EQ(target.GetAction(0), a);
  EXPECT_EQ(target.GetAction(1), &b);
  // Both lists watch the action, so one delete takes it off both and each keeps only b.
  delete a;
  EXPECT_EQ(target.Count(), 1);
  EXPECT_EQ(source.Count(), 1);
  // An empty source empties the list; another kind of source copies nothing.
  TKRActionList empty;
  target.Assign(&empty);
  EXPECT_EQ(target.Count(), 0);
  target.AddAction(&kept);
  target.Assign(nullptr);
  EXPECT_EQ(target.Count(), 1);
}

TEST_F(KRActionTest, OwningListAssignFreesItsActionsAndOwnsNoneOfTheCopies) {
  int freed = 0;
  TKRActionList source;
  source.SetOwnsActions(true);
  source.AddAction(new TProbeAction(nullptr, "", &freed));
  {
    TKRActionList target;
    target.SetOwnsActions(true);
    target.AddAction(new TProbeAction(nullptr, "", &freed));
    // The target first frees the action it owned, then gives up ownership. If it kept it, both
    // lists would free the same copied action.
    target.Assign(&source);
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(target.OwnsActions());
  }
  EXPECT_EQ(freed, 1);  // the copy is the source list's to free
  source.Clear();
  EXPECT_EQ(freed, 2);
}

// --- Groups ---

class ActionGroupTest : public KRActionTest {
 protected:
  // Declared before the actions, because their handlers write to it through a pointer and members
  // are destroyed in reverse order.
  std::vector<std::string> Log;
  // Two source objects offering "Печать" and "Удалить"; the second also "Обновить".
  TSourceAction PrintA{"Печать", "A печать", &Log}, DeleteA{"Удалить", "A удалить", &Log};
  TSourceAction PrintB{"Печать", "B печать", &Log}, DeleteB{"Удалить", "B удалить", &Log};
  TSourceAction RefreshB{"Обновить", "B обновить", &Log};
  TSourceAction UnnamedB{"", "B без группы", &Log};
  // The lists come after the actions and are destroyed first. They do not own them, since the
  // actions are members of this fixture.
  TKRActionList ListA, ListB;

  void SetUp() override {
    KRActionTest::SetUp();
    ListA.AddActions({&PrintA, &DeleteA});
    ListB.AddActions({&PrintB, &DeleteB, &RefreshB, &UnnamedB});
  }
};

TEST_F(ActionGroupTest, OneSourceGivesThatListsActionsThemselves) {
  TKRActionGroup group;
  // Ownership is switched on to show that Rebuild switches it off again. The listed actions belong
  // to the fixture, so the group must not free them.
  group.SetOwnsActions(true);
  group.AddList(7, ListA);
  group.Rebuild();
  EXPECT_FALSE(group.OwnsActions());
  ASSERT_EQ(group.Count(), 2);
  EXPECT_EQ(group.GetAction(0), &PrintA);
  EXPECT_EQ(group.GetAction(1), &DeleteA);
}

TEST_F(ActionGroupTest, TwoSourcesGiveOneGroupedActionPerNameInNameOrder) {
  TKRActionGroup group;
  group.AddList(1, ListA);
  group.AddList(2, ListB);
  group.Rebuild();
  EXPECT_TRUE(group.OwnsActions());
  // Three, although the second list holds four actions: one without a group name gets no grouped
  // action.
  ASSERT_EQ(group.Count(), 3);
  std::vector<std::string> names, captions;
  for (int i = 0; i < group.Count(); ++i) {
    auto* grouped = dynamic_cast<TKRGroupedAction*>(group.GetAction(i));
    ASSERT_NE(grouped, nullptr);
    // The grouped actions have no component owner; the group itself owns them and frees them.
    EXPECT_EQ(grouped->Owner(), nullptr);
    names.push_back(grouped->GroupName);
    captions.push_back(grouped->Caption());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Обновить", "Печать", "Удалить"}));
  // The properties come from the last source of each name.
  EXPECT_EQ(captions, (std::vector<std::string>{"B обновить", "B печать", "B удалить"}));
}

TEST_F(ActionGroupTest, RunningAGroupedActionRunsTheSameNamedActionOfEverySource) {
  TKRActionGroup group;
  group.AddList(1, ListA);
  group.AddList(2, ListB);
  group.Rebuild();
  std::vector<TObject*> sources;
  // The replaced handler still writes the same log entry and also notes the source that the
  // grouped action passed on.
  PrintA.OnExecute = [&](TObject*) {
    Log.push_back("A печать");
    sources.push_back(PrintA.SourceObject());
  };
  TObject source;
  // Index 1 is "Печать", since the grouped actions are sorted by name and "Обновить" comes before
  // it.
  auto* print = dynamic_cast<TKRGroupedAction*>(group.GetAction(1));
  ASSERT_NE(print, nullptr);
  EXPECT_TRUE(print->ExecuteWith(&source));
  EXPECT_EQ(Log, (std::vector<std::string>{"A печать", "B печать"}));
  EXPECT_EQ(sources, std::vector<TObject*>{&source});
  // A disabled source is skipped; a source freed meanwhile has left the groups.
  Log.clear();
  auto* extra = new TSourceAction("Печать", "C печать", &Log);
  // No Rebuild follows, yet the next run reaches this action: adding to a group takes effect on
  // grouped actions that already exist.
  group.AddToGroup(3, extra);
  PrintB.SetEnabled(false);
  print->Execute();
  EXPECT_EQ(Log, (std::vector<std::string>{"A печать", "C печать"}));
  delete extra;
  Log.clear();
  print->Execute();
  // The extra action is gone and B is still disabled from above, so only A is left.
  EXPECT_EQ(Log, std::vector<std::string>{"A печать"});
}

TEST_F(ActionGroupTest, SourceHandlerThatFreesTheGroupEndsTheGroupedRun) {
  // A command that closes what offered it (the group goes with its form) stops the run there.
  auto* group = new TKRActionGroup();
  group->AddList(1, ListA);
  group->AddList(2, ListB);
  group->Rebuild();
  PrintA.OnExecute = [&](TObject*) {
    Log.push_back("A печать");
    // The group owns the grouped action that is running, so this frees it in the middle of its
    // loop over the sources. The loop has to notice and stop without touching itself, which is why
    // B never runs.
    delete group;
  };
  TKRCustomAction* print = group->GetAction(1);
  // The run counts as executed because A ran. The pointer is dangling from here on.
  EXPECT_TRUE(print->Execute());
  EXPECT_EQ(Log, std::vector<std::string>{"A печать"});
}

TEST_F(ActionGroupTest, ClearFreesTheGroupedActionsAndDropsTheGroups) {
  TKRActionGroup group;
  int changes = 0;
  group.OnChange = [&](TKRActionList*) { ++changes; };
  group.AddList(1, ListA);
  group.AddList(2, ListB);
  group.Rebuild();
  changes = 0;
  // Clear also forgets the sources, not only the built actions, so the Rebuild that follows has
  // nothing to work with.
  group.Clear();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(group.Count(), 0);
  group.Rebuild();  // no groups: nothing
  EXPECT_EQ(group.Count(), 0);
  // Filled again from one source.
  group.AddList(1, ListB);
  group.Rebuild();
  // With a single source all four actions are listed, even the one without a group name, and in
  // the order of their list: "Печать" is first although "Обновить" sorts before it.
  EXPECT_EQ(group.Count(), 4);
  EXPECT_EQ(group.GetAction(0), &PrintB);
}

TEST_F(ActionGroupTest, SourceRemovedFromTheListStaysWatchedByItsGroup) {
  TKRActionGroup group;
  auto* source = new TSourceAction("Печать", "D печать", &Log);
  group.AddToGroup(1, source);
  group.Rebuild();  // one group: the source itself is listed
  ASSERT_EQ(group.Count(), 1);
  // This takes the action off the visible list only. It remains a member of group 1 and can still
  // be run through it, so the group must go on watching it.
  group.RemoveAction(source);
  group.AddList(2, ListA);
  delete source;  // still in group 1: it must leave it
  group.Clear();
  group.AddList(1, ListA);
  group.AddList(2, ListB);
  group.Rebuild();
  Log.clear();
  // Had the freed action stayed behind in its group, this run could reach it; the log shows just
  // the two living sources.
  group.GetAction(1)->Execute();
  EXPECT_EQ(Log, (std::vector<std::string>{"A печать", "B печать"}));
}

// --- Disabler ---

TEST_F(KRActionTest, DisablerSwitchesTheActionOffWhileItsOwnerLives) {
  TKRAction action;
  auto form = std::make_unique<plat::TComponent>();
  // The pointer is not kept because the form owns the disabler: freeing the form frees it, and its
  // end enables the action again.
  new TKRActionDisabler(&action, form.get());
  EXPECT_FALSE(action.Enabled());
  form.reset();
  EXPECT_TRUE(action.Enabled());
}

TEST_F(KRActionTest, OverlappingDisablersEnableTheActionWithTheLastOne) {
  TKRAction action;
  // The action stays off as long as one disabler lives. The two end in the order they were made,
  // not nested, so an end that simply enabled the action would switch it on too early.
  auto outer = std::make_unique<TKRActionDisabler>(&action, nullptr);
  auto inner = std::make_unique<TKRActionDisabler>(&action, nullptr);
  outer.reset();  // the inner dialog is still open
  EXPECT_FALSE(action.Enabled());
  inner.reset();
  EXPECT_TRUE(action.Enabled());
}

TEST_F(KRActionTest, DisablerOutlivingItsActionLetsGo) {
  auto* action = new TKRAction();
  TKRActionDisabler disabler(action, nullptr);
  // The disabler is destroyed after this, at the end of the test, and by then must have dropped
  // its pointer instead of enabling a freed action.
  delete action;
  TKRActionDisabler none(nullptr, nullptr);  // no action: nothing to do
}

// --- Image address and image reach the links of this library ---

TEST_F(KRActionTest, ImageAddressAndImageReachTheLinksOfThisLibraryOnly) {
  // Declared before the controls and links bound to it, so it outlives them.
  TKRAction action;
  int changes = 0;
  TImageControl control;
  control.SetAction(&action);
  plat::TWinControl plainControl;  // a window-layer link: skipped
  plainControl.SetAction(&action);
  TImageMenuItem item;
  item.SetAction(&action);
  // A bare link without a client that only counts how often the action announces a change.
  plat::TBasicActionLink watcher(nullptr);
  watcher.OnChange = [&](TObject*) { ++changes; };
  watcher.SetAction(&action);

  action.SetImageAddr("sys:print");
  action.SetImageAddr("sys:print");  // the same: nothing
  EXPECT_EQ(control.Link()->Addrs, std::vector<std::string>{"sys:print"});
  EXPECT_EQ(item.Link()->Addrs, std::vector<std::string>{"sys:print"});
  EXPECT_EQ(changes, 1);

  // The image manager's counter is shared, so the test compares with the count at this point and
  // not with zero.
  const int liveBefore = ImageMan().LiveImages;
  action.SetImage(std::make_unique<TKRImage>());
  TKRImage* first = action.Image();
  action.SetImage(std::make_unique<TKRImage>());  // the first is freed
  // Two images were handed over and one is alive, so replacing an image freed the previous one.
  EXPECT_EQ(ImageMan().LiveImages, liveBefore + 1);
  // Handing back the held image keeps it, once.
  action.SetImage(std::unique_ptr<TKRImage>(action.Image()));
  action.SetImage(nullptr);
  EXPECT_EQ(ImageMan().LiveImages, liveBefore);
  // There is no image left to remove, so this call announces nothing.
  action.SetImage(nullptr);
  // The three entries are the first image, the second and the null. Handing back the held image
  // and the second null add none.
  ASSERT_EQ(control.Link()->Images.size(), 3u);
  EXPECT_EQ(control.Link()->Images[0], first);
  EXPECT_EQ(control.Link()->Images[2], nullptr);
  // One change from the address and three from the image: 1 + 3 = 4.
  EXPECT_EQ(changes, 4);

  {
    TKRAction owner;
    owner.SetImage(std::make_unique<TKRImage>());
    EXPECT_EQ(ImageMan().LiveImages, liveBefore + 1);
  }
  EXPECT_EQ(ImageMan().LiveImages, liveBefore);  // freed with its action
}

// --- Class list of action kinds ---

TEST_F(KRActionTest, ActionKindsAreFoundAndMadeByClassName) {
  TClassList& kinds = ActionClassList();
  EXPECT_EQ(&kinds, &ActionClassList());
  EXPECT_EQ(kinds.BaseClass(), &TKRCustomAction::ClassInfo());
  // The class list lasts longer than a single run of this test. The static makes the registration
  // happen once per process, even if the test is repeated.
  static const bool registered = [&] {
    kinds.RegisterClass(&TScriptAction::ClassInfo());
    return true;
  }();
  ASSERT_TRUE(registered);
  std::unique_ptr<TKRCustomAction> made =
      kinds.FindClass("TScriptAction")->CreateAs<TKRCustomAction>();
  // The action is made through a pointer to the base class, so its real kind is checked twice: by
  // the C++ type here and by the class info below.
  EXPECT_NE(dynamic_cast<TScriptAction*>(made.get()), nullptr);
  EXPECT_EQ(&made->ClassType(), &TScriptAction::ClassInfo());
  EXPECT_TRUE(TKRGroupedAction::ClassInfo().InheritsFrom(&TKRCustomAction::ClassInfo()));
  // An unknown name raises instead of answering null, so the result of FindClass can be used
  // directly, as above.
  EXPECT_THROW_MSG(kinds.FindClass("TNoSuchAction"), EKRException,
                   "Класс \"TNoSuchAction\" не зарегистрирован");
}

}  // namespace
}  // namespace kr
