// The designer's road through the object model, from Ctrl+B in a local session over a folder
// that the program's data start made: classes and attributes of every kind are made, changed and
// deleted through the browser and its dialogs by synthetic input, objects are stored before and
// after, and after a restart the model is the same and the old objects read it as it now is.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "components/buttons/stored_list.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_errors.h"
#include "data/engine/om_readers.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "designer_om/attributes/analytic_create.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/attributes/attr_list_panel.h"
#include "designer_om/attributes/attr_props_dialog.h"
#include "designer_om/classes/class_dialogs.h"
#include "designer_om/relations/relation_panel.h"
#include "designer_om/relations/sortings.h"
#include "designer_om/relations/trigger_panels.h"
#include "designer_om/routes/route_tree_dialog.h"
#include "designer_om/sources/in_func_panel.h"
#include "designer_om/sources/route_source_dialog.h"
#include "functionals/registry/func_manager.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/func_point.h"
#include "om_road_fixture.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr::test {
namespace {

constexpr std::int32_t kStringType = 10, kDateType = 11, kNumberType = 15, kLogicType = 4;
constexpr std::int32_t kStandardClass = 31;

class OmRoad : public OmRoadTest {
 protected:
  // Ctrl+B typed on the main window; the browser it opened.
  TOMBrowserDialog* PressCtrlB() {
    PushShortCut('B', true);
    Settle();
    TOMBrowserDialog* last = nullptr;
    TMainPanel* panel = App->GetMainPanel();
    for (int i = 0; panel && i < panel->ControlCount(); ++i) {
      if (auto* browser = dynamic_cast<TOMBrowserDialog*>(panel->Controls(i))) last = browser;
    }
    return last;
  }

  // "Добавить класс" clicked, the name typed into the creation dialog and OK pressed (Ctrl+Enter);
  // the new class's IDT (0 when none was made).
  std::int32_t AddClass(TOMBrowserDialog* browser, const std::string& name) {
    const std::int32_t before = Decl().Types->Count();
    Step([this, name] {
      auto* dialog = ModalFormOf<TOMClassCreateDialog>();
      ASSERT_NE(nullptr, dialog) << "no class creation dialog";
      PushTyping(dialog->NameEdit(), name);
    });
    Step([this] { PushShortCut(plat::VK_RETURN, true); });
    Click(ToolButton(browser->ClassToolBar(), browser->AddAction()));
    Settle();
    EXPECT_FALSE(Script.Stalled) << "the creation dialog was left open";
    Script.Stalled = false;
    const TType* made = Decl().Types->TypeByName(name);
    EXPECT_EQ(before + 1, Decl().Types->Count());
    return made ? made->IDT : 0;
  }

  // What the creation dialog is given for one attribute.
  struct TNewAttr {
    std::string Name;
    std::int32_t Type = kStringType;
    int Structure = avsSingle;
    std::uint8_t Storage = asmStandard;
    bool ByReference = false;  // the extended view's "Значение по ссылке"
  };

  // "Создать атрибут" of the list clicked; in the creation dialog the name typed, the value type,
  // the structure and the storage chosen from their lists (a reference through the extended
  // view's storage method of the element); OK pressed. The new attribute's IDA (0: none made).
  std::int32_t AddAttr(TOMAttrListPanel* list, const TNewAttr& spec) {
    Step([this, spec] {
      auto* dialog = ModalFormOf<TOMAttrCreateDialog>();
      ASSERT_NE(nullptr, dialog) << "no attribute creation dialog";
      PushTyping(dialog->NameEdit(), spec.Name);
      // The dialog remembers the extended view: switched as this attribute needs it.
      if (dialog->ExtendedCheck()->Checked() != spec.ByReference)
        PushClick(dialog->ExtendedCheck());
    });
    // Classes are listed with all the types only: the list's own button switches to them.
    const std::int32_t valueType = spec.Type;
    const bool basic = valueType == kStringType || valueType == kDateType ||
                       valueType == kNumberType || valueType == kLogicType;
    ChooseSteps<TOMAttrCreateDialog>(
        [](TOMAttrCreateDialog& d) { return d.TypeCombo(); }, TypeIs(valueType),
        basic ? std::function<void(TOMAttrCreateDialog&)>()
              : [this](TOMAttrCreateDialog& d) {
                  if (!d.TypeCombo()->ShowAllTypes()) PushClick(d.TypeCombo()->AllTypesButton());
                });
    if (spec.ByReference) {
      ChooseSteps<TOMAttrCreateDialog>(
          [](TOMAttrCreateDialog& d) { return d.PhysMethodCombo(); }, DataIs(1));
    } else if (spec.Structure != avsSingle) {
      ChooseSteps<TOMAttrCreateDialog>([](TOMAttrCreateDialog& d) { return d.StructureCombo(); },
                                       DataIs(spec.Structure));
    }
    if (spec.Storage != asmStandard) {
      ChooseSteps<TOMAttrCreateDialog>([](TOMAttrCreateDialog& d) { return d.StorageCombo(); },
                                       DataIs(spec.Storage));
    }
    Step([this] { PushShortCut(plat::VK_RETURN, true); });
    TKRButton* button = ToolButton(list->ToolBar(), list->CreateAttrAction());
    EXPECT_NE(nullptr, button);
    if (!button) return 0;
    Click(button);
    Settle();
    EXPECT_TRUE(Script.Steps.empty()) << "the creation dialog did not run";
    Script.Steps.clear();
    EXPECT_FALSE(Script.Stalled) << "the creation dialog of " << Utf8(spec.Name)
                                 << " was left open";
    Script.Stalled = false;
    const TAttr* made = Decl().TypeByIDT(list->TypeAddr()->IDT)->AttrByName(spec.Name);
    EXPECT_NE(nullptr, made) << Utf8(spec.Name);
    if (!made) return 0;
    TOMAttr* selected = list->SelectedAttr();
    EXPECT_TRUE(selected && selected->AttrAddr()->IDA == made->IDA)
        << "the new attribute is selected";
    return made->IDA;
  }

  using TItemTest = std::function<bool(TKRCustomTreeItem*)>;
  static TItemTest TypeIs(std::int32_t idt) {
    return [idt](TKRCustomTreeItem* item) {
      auto* address = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(item));
      return address && address->IDT == idt;
    };
  }
  static TItemTest DataIs(std::intptr_t data) {
    return [data](TKRCustomTreeItem* item) {
      auto* shown = dynamic_cast<TKRTreeItem*>(item);
      return shown && shown->Data == data;
    };
  }
  // Script steps that drop the combo of the modal dialog down by a click and click the item.
  // `inList` runs on the dropped-down list first.
  template <class T>
  void ChooseSteps(std::function<TKRComboBox*(T&)> combo, TItemTest wanted,
                   std::function<void(T&)> inList = {}) {
    Step([this, combo] {
      T* dialog = ModalFormOf<T>();
      ASSERT_NE(nullptr, dialog);
      TKRComboBox* box = combo(*dialog);
      const plat::TPoint at = box->ClientToScreen({20, box->Height() / 2});
      Backend->MouseMove(at);
      Backend->Click(at);
      Advance();
    });
    if (inList) {
      Step([inList] {
        T* dialog = ModalFormOf<T>();
        ASSERT_NE(nullptr, dialog);
        inList(*dialog);
      });
      // The list closes behind the click: dropped down again.
      Step([this, combo] {
        T* dialog = ModalFormOf<T>();
        ASSERT_NE(nullptr, dialog);
        TKRComboBox* box = combo(*dialog);
        if (box->DroppedDown()) return;
        const plat::TPoint at = box->ClientToScreen({20, box->Height() / 2});
        Backend->MouseMove(at);
        Backend->Click(at);
        Advance();
      });
    }
    Step([this, combo, wanted] {
      T* dialog = ModalFormOf<T>();
      ASSERT_NE(nullptr, dialog);
      TKRComboBox* box = combo(*dialog);
      ASSERT_TRUE(box->DroppedDown()) << "the list did not drop down";
      TKRCustomTreeItem* found = FindItem(box->GetItems(), wanted);
      ASSERT_NE(nullptr, found) << "no such item in the list";
      const plat::TPoint point = ItemPoint(box->List(), found);
      Backend->MouseMove(point);
      Backend->Click(point);
      Advance();
    });
  }
  static TKRCustomTreeItem* FindItem(TKRTreeItemList* items, const TItemTest& wanted) {
    for (int i = 0; items && i < items->Count(); ++i) {
      TKRCustomTreeItem* item = items->GetItem(i);
      if (wanted(item)) return item;
      if (TKRCustomTreeItem* below = FindItem(item->ChildList(), wanted)) return below;
    }
    return nullptr;
  }

  // The attribute's item in the list clicked.
  void SelectAttr(TOMAttrListPanel* list, std::int32_t ida) {
    ClickItem(list->Tree(), list->AttrItem(ida));
    TOMAttr* selected = list->SelectedAttr();
    ASSERT_TRUE(selected && selected->AttrAddr()->IDA == ida) << "attribute " << ida;
  }
  // The list's tool button of the action clicked; the modal runs it starts are answered by the
  // steps queued before, which must all have run.
  void RunListAction(TOMAttrListPanel* list, TKRAction* action, const char* what) {
    TKRButton* button = ToolButton(list->ToolBar(), action);
    ASSERT_NE(nullptr, button) << what;
    Click(button);
    Settle();
    EXPECT_TRUE(Script.Steps.empty()) << what << ": the dialog did not run";
    Script.Steps.clear();
    EXPECT_FALSE(Script.Stalled) << what << ": a dialog was left open";
    Script.Stalled = false;
  }
  // "Удалить атрибут" and Yes to its question.
  void DeleteAttr(TOMAttrListPanel* list, std::int32_t ida) {
    SelectAttr(list, ida);
    Step([this] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      EXPECT_TEXT_EQ(kAttrDeleteQuestion, box->TextPanel->Text().Text());
      PushClick(box->ButtonYes);
    });
    RunListAction(list, list->DeleteAction(), "delete");
  }
  // "Свойства атрибута": in the dialog, shown beside the browser, the new name typed and OK.
  void RenameAttr(TOMAttrListPanel* list, std::int32_t ida, const std::string& name) {
    SelectAttr(list, ida);
    RunListAction(list, list->AttrPropsAction(), "properties");
    TOMAttrPropDialog* dialog = list->OpenAttrPropDialog();
    ASSERT_NE(nullptr, dialog);
    PushTyping(dialog->NameEdit(), name);
    Settle();
    Click(dialog->ButtonOk);
    Settle();
    EXPECT_EQ(nullptr, list->OpenAttrPropDialog()) << "the properties stayed open";
  }
  // "Поднятие атрибута": the ancestor's row clicked in the choice, then OK.
  void RaiseAttr(TOMAttrListPanel* list, std::int32_t ida, std::int32_t ancestor) {
    SelectAttr(list, ida);
    Step([this, ancestor] {
      auto* dialog = ModalFormOf<TOMTypeAncestorSelectDialog>();
      ASSERT_NE(nullptr, dialog);
      EXPECT_TEXT_EQ(kAttrRaiseChoiceCaption, dialog->GetCaption()->Text());
      TKRTree* tree = dialog->Tree();
      TKRCustomTreeItem* item = FindEntityTreeItem(*tree, OMGlobal().TypeByIDT(ancestor));
      ASSERT_NE(nullptr, item);
      item->ExpandParents();
      tree->MakeItemVisible(item);
      const plat::TRect rect = tree->ItemDisplayRect(item);
      const plat::TPoint at = tree->ClientPanel()->ClientToScreen(
          {rect.Left + tree->Indent() + 4, (rect.Top + rect.Bottom) / 2});
      Backend->MouseMove(at);
      Backend->Click(at);
      Advance();
    });
    Step([this] { PushClick(ModalFormOf<TOMTypeAncestorSelectDialog>()->ButtonOk); });
    RunListAction(list, list->RaiseAction(), "raise");
  }

  // Script steps that answer the source choice: its view switched to the object's own
  // attributes ("Свои") or, for a route through a list, to "По списковой ссылке"; with
  // `everyFunction` "Все функции" pressed and "Режим" set to "B", which offer the routes of
  // every output functional (the choice remembers all of it); the item of each name of the
  // path looked for below the one before and the last clicked; OK.
  void ChooseSourceSteps(const std::vector<std::string>& path, bool everyFunction = false) {
    // "Все функции" refills the function list only: the view and the mode that follow redraw
    // the sources.
    if (everyFunction) {
      Step([this] {
        auto* choice = ModalFormOf<TOMRouteTreeDialog>();
        ASSERT_NE(nullptr, choice);
        if (!choice->FuncsAction()->Checked())
          PushClick(ToolButton(choice->FuncToolBar(), choice->FuncsAction()));
      });
    }
    Step([this, through = path.size() > 1] {
      auto* choice = ModalFormOf<TOMRouteTreeDialog>();
      ASSERT_NE(nullptr, choice) << "no source choice";
      TKRAction* view = through ? choice->BkwdAction() : choice->OwnAction();
      if (!view->Checked()) PushClick(ToolButton(choice->ViewToolBar(), view));
    });
    if (everyFunction) {
      ChooseSteps<TOMRouteTreeDialog>([](TOMRouteTreeDialog& d) { return d.ModeCombo(); },
                                      DataIs(rtmB));
    }
    // Each item but the last is clicked and opened by the Right key, which scans its level.
    for (std::size_t depth = 1; depth <= path.size(); ++depth) {
      Step([this, path, depth] {
        auto* choice = ModalFormOf<TOMRouteTreeDialog>();
        ASSERT_NE(nullptr, choice) << "no source choice";
        TKRTreeItemList* level = choice->SourcesTree()->Items();
        TKRCustomTreeItem* item = nullptr;
        for (std::size_t n = 0; n < depth; ++n) {
          item = FindItem(level, [&](TKRCustomTreeItem* i) {
            auto* shown = dynamic_cast<TKRTreeItem*>(i);
            return shown && shown->Text().find(path[n]) != std::string::npos;
          });
          ASSERT_NE(nullptr, item) << Utf8(path[n]);
          level = item->ChildList();
        }
        const plat::TPoint at = ItemPoint(choice->SourcesTree(), item);
        Backend->MouseMove(at);
        Backend->Click(at);
        Advance();
        if (depth < path.size()) Backend->Key(plat::VK_RIGHT);
      });
    }
    Step([this] { PushClick(ModalFormOf<TOMRouteTreeDialog>()->ButtonOk); });
  }
  void ChooseSourceSteps(const std::string& from) {
    ChooseSourceSteps(std::vector<std::string>{from});
  }

  // The analytic attribute dialog on the class, as the form constructor's action opens it: the
  // name typed, the source chosen through a list of the class and the key in its element class
  // by their buttons, OK. The new attribute's IDA (0: none made).
  std::int32_t MakeAnalytic(std::int32_t idt, const std::string& name,
                            const std::vector<std::string>& source, const std::string& key) {
    auto dialog = std::make_unique<TOMAnalyticCreate>();
    dialog->SetParent(App->GetMainPanel());
    dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(idt));
    TOMAnalyticCreate* shown = dialog.get();
    Step([this, shown, name] {
      PushTyping(shown->NameEdit(), name);
      PushClick(shown->SourceField()->GetButton());
    });
    ChooseSourceSteps(source, true);
    Step([this, shown] { PushClick(shown->KeyField()->GetButton()); });
    ChooseSourceSteps({key}, true);
    Step([this, shown] { PushClick(shown->ButtonOk); });
    const int result = dialog->ShowModal();
    EXPECT_TRUE(Script.Steps.empty()) << "the analytic dialog did not run";
    Script.Steps.clear();
    EXPECT_FALSE(Script.Stalled) << "a dialog was left open";
    Script.Stalled = false;
    EXPECT_EQ(mrOk, result);
    return dialog->CreatedAttr() ? dialog->CreatedAttr()->IDA : 0;
  }

  // "Свойства атрибута" with a computing source: in the dialog the storage mode chosen (none:
  // kept), on "Функциональность" the calculation's functional of plain assignment chosen, its
  // parameter right-clicked and "Добавить источник значения" taken from the menu; in the route
  // source dialog the main route's button pressed, the attribute of the same object clicked in
  // the source choice and OK, then OK in both dialogs.
  void GiveSource(TOMAttrListPanel* list, std::int32_t ida, const std::string& from,
                  std::optional<std::uint8_t> storage) {
    SelectAttr(list, ida);
    RunListAction(list, list->AttrPropsAction(), "properties");
    TOMAttrPropDialog* dialog = list->OpenAttrPropDialog();
    ASSERT_NE(nullptr, dialog);
    if (storage) ChooseData(dialog->StorageCombo(), *storage);
    TKRTreePageControl* pages = dialog->PageControl();
    ClickItem(pages->Tree(), pages->PageItem(dialog->FunctionsPage()));
    ASSERT_EQ(dialog->FunctionsPage(), pages->ActivePage());
    TOMInFuncPropPanel* panel = dialog->FuncPanel(0);
    ASSERT_TRUE(panel->Showing()) << "the calculation tab is shown first";
    ChooseData(panel->FunctionCombo(),
               FuncManager().IndexOfClassName("TInFunc_AnySimpleEqual", fmkIncoming));
    ASSERT_FALSE(HasFatalFailure());
    TKRCustomTreeItem* param = FindItem(panel->ParamsTree()->Items(), [](TKRCustomTreeItem* i) {
      const TInParam* shown = TOMInFuncPropPanel::ItemParam(i);
      return shown && shown->Index == 1;
    });
    ASSERT_NE(nullptr, param);
    ClickItem(panel->ParamsTree(), param);
    // The menu lists the add actions the parameter takes, the route source first.
    Step([this] {
      Backend->Key(plat::VK_HOME);
      Backend->Key(plat::VK_RETURN);
    });
    Step([this] {
      auto* source = ModalFormOf<TOMRouteSourceDialog>();
      ASSERT_NE(nullptr, source) << "no route source dialog";
      PushClick(source->RouteField(rdMain)->GetButton());
    });
    ChooseSourceSteps(from);
    Step([this] { PushClick(ModalFormOf<TOMRouteSourceDialog>()->ButtonOk); });
    PushRightClick(ItemPoint(panel->ParamsTree(), param));
    Run();
    Settle();
    EXPECT_TRUE(Script.Steps.empty()) << "the source dialogs did not run";
    Script.Steps.clear();
    EXPECT_FALSE(Script.Stalled) << "a source dialog was left open";
    Script.Stalled = false;
    Click(dialog->ButtonOk);
    Settle();
    EXPECT_EQ(nullptr, list->OpenAttrPropDialog()) << "the properties stayed open";
  }

  // "Свойства атрибута" of the attribute opened beside the browser, on the page clicked in its
  // tree of pages.
  TOMAttrPropDialog* OpenAttrPage(TOMAttrListPanel* list, std::int32_t ida,
                                  std::function<plat::TControl*(TOMAttrPropDialog&)> page) {
    SelectAttr(list, ida);
    RunListAction(list, list->AttrPropsAction(), "properties");
    TOMAttrPropDialog* dialog = list->OpenAttrPropDialog();
    EXPECT_NE(nullptr, dialog);
    if (!dialog) return nullptr;
    TKRTreePageControl* pages = dialog->PageControl();
    plat::TControl* wanted = page(*dialog);
    EXPECT_TRUE(dialog->PageShown(wanted));
    ClickItem(pages->Tree(), pages->PageItem(wanted));
    EXPECT_EQ(wanted, pages->ActivePage());
    return dialog;
  }
  void CloseWithOk(TOMAttrListPanel* list, TOMAttrPropDialog* dialog) {
    Click(dialog->ButtonOk);
    Settle();
    EXPECT_EQ(nullptr, list->OpenAttrPropDialog()) << "the properties stayed open";
  }

  // "Создать отношение" of the relation list: in the dialog both names typed, the second class
  // chosen by its field's button, OK. The new end in the listed class (0: none made).
  std::int32_t CreateRelation(TOMAttrListPanel* list, const std::string& first,
                              const std::string& second, std::int32_t other) {
    auto panel = [] {
      auto* host = ModalFormOf<TKRPropHostDialog>();
      return host ? dynamic_cast<TOMRelationPropPanel*>(host->Panel()) : nullptr;
    };
    Step([this, panel, first, second] {
      TOMRelationPropPanel* relation = panel();
      ASSERT_NE(nullptr, relation) << "no relation dialog";
      PushTyping(relation->FirstNameEdit(), first);
      PushTyping(relation->SecondNameEdit(), second);
      PushClick(relation->SecondClassField()->GetButton());
    });
    Step([this, other] {
      auto* choice = ModalFormOf<TOMSelectDialog>();
      ASSERT_NE(nullptr, choice) << "no class choice";
      TOMTypeAddr address(other);
      TKRCustomTreeItem* item = FindEntityTreeItem(*choice->Tree(), &address);
      ASSERT_NE(nullptr, item);
      const plat::TPoint at = ItemPoint(choice->Tree(), item);
      Backend->MouseMove(at);
      Backend->Click(at);
      Advance();
    });
    Step([this] { PushClick(ModalFormOf<TOMSelectDialog>()->ButtonOk); });
    Step([this] { PushClick(ModalFormOf<TKRPropHostDialog>()->ButtonOk); });
    RunListAction(list, list->CreateRelationAction(), "relation");
    const TAttr* made = Decl().TypeByIDT(list->TypeAddr()->IDT)->AttrByName(first);
    EXPECT_NE(nullptr, made) << Utf8(first);
    return made ? made->IDA : 0;
  }

  // On the sortings page of a list attribute's properties, "Добавить" pressed; in the sorting
  // the name typed and the key chosen by its field's button, OK.
  void AddSorting(TOMAttrPropDialog* dialog, const std::string& name, const std::string& key) {
    TOMSortingsPanel* sortings = dialog->SortingsPage();
    auto panel = [] {
      auto* host = ModalFormOf<TKRPropHostDialog>();
      return host ? dynamic_cast<TOMSortingPropPanel*>(host->Panel()) : nullptr;
    };
    Step([this, panel, name] {
      TOMSortingPropPanel* sorting = panel();
      ASSERT_NE(nullptr, sorting) << "no sorting dialog";
      PushTyping(sorting->NameEdit(), name);
      PushClick(sorting->KeyData()->GetButton());
    });
    ChooseSourceSteps(key);
    Step([this] { PushClick(ModalFormOf<TKRPropHostDialog>()->ButtonOk); });
    Click(sortings->AddButton());
    Settle();
    EXPECT_TRUE(Script.Steps.empty()) << "the sorting dialog did not run";
    Script.Steps.clear();
    EXPECT_FALSE(Script.Stalled) << "the sorting dialog was left open";
    Script.Stalled = false;
  }

  // The objects of a list in its order, each with the key it is kept under.
  std::vector<std::pair<TObjId, std::string>> Listed(TObjId owner, std::int32_t ida) {
    TReadBlock block(GlobalTransactionEngine());
    std::unique_ptr<TCustomVal> value = ReadObjAttrByID(owner, ida, 0);
    std::vector<std::pair<TObjId, std::string>> elements;
    const int count = value ? ListCount(*value) : 0;
    for (int i = 0; i < count; ++i) {
      const auto element = ListElement(*value, i);
      elements.emplace_back(AddrObjectID(element.Value.get()),
                            element.Key ? element.Key->GetText() : std::string());
    }
    return elements;
  }
  // The keys and values of a list of values in its order.
  std::vector<std::pair<std::string, std::string>> ListTexts(TObjId owner, std::int32_t ida) {
    TReadBlock block(GlobalTransactionEngine());
    std::unique_ptr<TCustomVal> value = ReadObjAttrByID(owner, ida, 0);
    std::vector<std::pair<std::string, std::string>> elements;
    const int count = value ? ListCount(*value) : 0;
    for (int i = 0; i < count; ++i) {
      const auto element = ListElement(*value, i);
      elements.emplace_back(element.Key ? element.Key->GetText() : std::string(),
                            element.Value ? element.Value->GetText() : std::string());
    }
    return elements;
  }
  bool IsDeleted(TObjId id) {
    TReadBlock block(GlobalTransactionEngine());
    return TStructVal::CreateByID(id)->IsDeleted();
  }
  // The object deleted in a block of its own; the refusal's text ("" when it was deleted).
  std::string Delete(TObjId id) {
    TWriteBlock block(GlobalTransactionEngine());
    try {
      EXPECT_TRUE(QDeleteObject(id));
    } catch (const ETransactError& error) {
      block.End(false);
      return error.Message;
    }
    block.End(true);
    return "";
  }

  // The button of the action anywhere among the control's children; nil when none shows it.
  static TKRButton* ActionButton(plat::TWinControl* root, TKRAction* action) {
    for (int i = 0; root && i < root->ControlCount(); ++i) {
      plat::TControl* control = root->Controls(i);
      auto* button = dynamic_cast<TKRButton*>(control);
      if (button && button->Action() == action) return button;
      if (TKRButton* below = ActionButton(dynamic_cast<plat::TWinControl*>(control), action))
        return below;
    }
    return nullptr;
  }
  // A script step that clicks the item of the entity in the tree of the running modal dialog
  // of class T, then one that presses its OK.
  template <class T>
  void PickSteps(std::function<TKRCustomTree*(T&)> tree, std::function<TObject*()> entity) {
    Step([this, tree, entity] {
      T* dialog = ModalFormOf<T>();
      ASSERT_NE(nullptr, dialog) << "no choice runs";
      TKRCustomTree* shown = tree(*dialog);
      TKRCustomTreeItem* item = FindEntityTreeItem(*shown, entity());
      ASSERT_NE(nullptr, item) << "the choice does not offer it";
      const plat::TPoint at = ItemPoint(shown, item);
      Backend->MouseMove(at);
      Backend->Click(at);
      Advance();
    });
    Step([this] { PushClick(ModalFormOf<T>()->ButtonOk); });
  }

  // "Свойства класса" of the selected class; on its page "Предки" "Добавить предка" pressed, the
  // class picked in the class choice, then OK.
  void AddAncestor(TOMBrowserDialog* browser, std::int32_t ancestor) {
    Step([this] {
      auto* dialog = ModalFormOf<TOMClassPropsDialog>();
      ASSERT_NE(nullptr, dialog) << "no class properties";
      TKRTree* pages = dialog->PageControl()->Tree();
      TKRCustomTreeItem* page = FindItem(pages->Items(), [](TKRCustomTreeItem* i) {
        auto* shown = dynamic_cast<TKRTreeItem*>(i);
        return shown && shown->Text() == "Предки";
      });
      ASSERT_NE(nullptr, page);
      const plat::TPoint at = ItemPoint(pages, page);
      Backend->MouseMove(at);
      Backend->Click(at);
      Advance();
    });
    Step([this] {
      auto* dialog = ModalFormOf<TOMClassPropsDialog>();
      TKRButton* add = ActionButton(dialog, dialog->AddAncestorAction());
      ASSERT_NE(nullptr, add);
      PushClick(add);
    });
    PickSteps<TKRTypeHierarchySelectDialog>(
        [](TKRTypeHierarchySelectDialog& d) { return d.Tree(); },
        [ancestor] { return OMGlobal().TypeByIDT(ancestor); });
    Step([this] { PushClick(ModalFormOf<TOMClassPropsDialog>()->ButtonOk); });
    Click(ToolButton(browser->ClassToolBar(), browser->PropsAction()));
    Settle();
    EXPECT_TRUE(Script.Steps.empty()) << "the class properties did not run";
    Script.Steps.clear();
    EXPECT_FALSE(Script.Stalled) << "a class dialog was left open";
    Script.Stalled = false;
  }
  // "Слияние атрибутов" on the selected attribute: the second one picked in the choice, OK.
  void MergeAttrs(TOMAttrListPanel* list, std::int32_t ida, std::int32_t other) {
    SelectAttr(list, ida);
    const std::int32_t idt = list->TypeAddr()->IDT;
    PickSteps<TOMSelectDialog>([](TOMSelectDialog& d) { return d.Tree(); }, [idt, other] {
      TOMType* type = OMGlobal().TypeByIDT(idt);
      return static_cast<TObject*>(type ? type->AttrByIDA(other) : nullptr);
    });
    RunListAction(list, list->MergeAction(), "merge");
  }
  static std::int32_t IdaOf(const TDeclaration& decl, std::int32_t idt, const char* name) {
    const TAttr* attr = decl.TypeByIDT(idt)->AttrByName(name);
    return attr ? attr->IDA : 0;
  }

  // What the form components' recalculation button does for one option of the single-value
  // kind: the class's data source, standing on the object, has the server recalculate the
  // attribute there.
  void Recalculate(std::int32_t idt, TObjId id, std::int32_t ida) {
    std::unique_ptr<TScenarioDataSource> made = Session()->CreateDataSource();
    auto* source = dynamic_cast<TClDataSource*>(made.get());
    ASSERT_NE(nullptr, source);
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    const std::unique_ptr<TOMDObjAddr> object =
        TOMDObjAddr::CreateByID(static_cast<std::uint32_t>(id));
    source->GoToObject(object.get());
    Run();
    source->Recalculate(rkSingleValue, TOMAttrAddr(idt, ida, 0));
    Run();
  }

  // The class's item in the browser's tree clicked.
  void SelectClass(TOMBrowserDialog* browser, std::int32_t idt) {
    TOMTypeAddr address(idt);
    ClickItem(browser->ClassTree(), FindEntityTreeItem(*browser->ClassTree(), &address));
    ASSERT_NE(nullptr, browser->SelectedClass());
    ASSERT_EQ(idt, browser->SelectedClassAddr()->IDT);
  }

  // --- The store, each in a block of its own ---
  TObjId NewObject(std::int32_t idt) {
    TWriteBlock block(GlobalTransactionEngine());
    TObjId id = 0;
    EXPECT_TRUE(QCreateObject(*Decl().TypeByIDT(idt), &id));
    block.End(true);
    return id;
  }
  template <class F>
  void Write(TObjId id, F write) {
    TWriteBlock block(GlobalTransactionEngine());
    ASSERT_TRUE(QSetCurrentObject(id));
    write();
    block.End(true);
  }
  // The value's text; "" when the object holds none.
  std::string Read(TObjId id, std::int32_t ida, std::uint32_t element = 0) {
    TReadBlock block(GlobalTransactionEngine());
    std::unique_ptr<TCustomVal> value = ReadObjAttrByID(id, ida, element);
    if (!value) return "";
    if (dynamic_cast<TAtomVal*>(value.get()) && TAtomValue::IsEmptyOrDefault(AtomOf(value.get())))
      return "";
    return TCustomVal::GetText(value.get());
  }

  std::string ReadPath(TObjId id, const std::vector<std::int32_t>& attrs) {
    TReadBlock block(GlobalTransactionEngine());
    TAttrList path(attrs.begin(), attrs.end());
    TElementList elements(attrs.size(), 0);
    std::unique_ptr<TCustomVal> value = ReadPathValueByID(id, path, elements);
    return value ? TCustomVal::GetText(value.get()) : "";
  }

  // The classes and attributes the road makes, by name, with their ids as stored.
  struct TShape {
    std::map<std::string, std::int32_t> Types;
    std::map<std::string, std::map<std::string, std::int32_t>> Attrs;
    bool operator==(const TShape&) const = default;
  };
  TShape Shape(const std::vector<std::string>& classes) {
    TShape shape;
    for (const std::string& name : classes) {
      const TType* type = Decl().Types->TypeByName(name);
      if (!type) continue;
      shape.Types[name] = type->IDT;
      TAttr* attr = nullptr;
      while (type->NextAttr(attr)) {
        if (!attr->Deleted) shape.Attrs[name][attr->Name] = attr->IDA;
      }
    }
    return shape;
  }
};

TEST_F(OmRoad, ModelMadeChangedAndDeletedFromCtrlBIsReadByOldObjectsAfterRestarts) {
  TOMBrowserDialog* browser = PressCtrlB();
  ASSERT_NE(nullptr, browser) << "Ctrl+B opened no browser";
  ASSERT_TRUE(browser->Visible());

  // Classes at the top of the inheritance (nothing is selected yet): one of sizes, embedded
  // below, and a product with a part derived from it.
  const std::int32_t sizes = AddClass(browser, "Размеры");
  ASSERT_NE(0, sizes);
  SelectClass(browser, sizes);
  const std::int32_t length = AddAttr(browser->AttrList(), {"Длина", kStringType});
  browser->ClassTree()->ClearSelection();
  const std::int32_t product = AddClass(browser, "Изделие");
  ASSERT_NE(0, product);
  const TType* made = Decl().TypeByIDT(product);
  ASSERT_NE(nullptr, made);
  SelectClass(browser, product);
  const std::int32_t part = AddClass(browser, "Деталь");
  ASSERT_NE(0, part);
  EXPECT_TRUE(Decl().TypeByIDT(part)->HasDirectAncestor(Decl().TypeByIDT(product)));


  // Attributes of the atom kinds, a reference, a list and an embedded object.
  SelectClass(browser, product);
  TOMAttrListPanel* list = browser->AttrList();
  const std::int32_t title = AddAttr(list, {"Название", kStringType});
  const std::int32_t weight = AddAttr(list, {"Вес", kNumberType});
  const std::int32_t date = AddAttr(list, {"Дата выпуска", kDateType});
  const std::int32_t fit = AddAttr(list, {"Годен", kLogicType});
  const std::int32_t ref = AddAttr(list, {"Аналог", product, avsSingle, asmStandard, true});
  const std::int32_t marks = AddAttr(list, {"Метки", kStringType, avsList});
  const std::int32_t size = AddAttr(list, {"Габарит", sizes});
  ASSERT_FALSE(HasFailure());
  const TType& productType = *Decl().TypeByIDT(product);
  EXPECT_EQ(PhysSingleRef, productType.AttrByIDAOrNil(ref)->Physic);
  EXPECT_EQ(PhysOuterList, productType.AttrByIDAOrNil(marks)->Physic);
  EXPECT_EQ(PhysSingle, productType.AttrByIDAOrNil(size)->Physic);

  // An object of its own class nested by value would never end: the metadata refuses it, the
  // refusal is shown in the error notice, the dialog stays open until cancelled, nothing is made.
  {
    std::string shown;
    Step([this] {
      auto* dialog = ModalFormOf<TOMAttrCreateDialog>();
      ASSERT_NE(nullptr, dialog);
      PushTyping(dialog->NameEdit(), "Копия");
      if (dialog->ExtendedCheck()->Checked()) PushClick(dialog->ExtendedCheck());
    });
    ChooseSteps<TOMAttrCreateDialog>(
        [](TOMAttrCreateDialog& d) { return d.TypeCombo(); }, TypeIs(product),
        [this](TOMAttrCreateDialog& d) {
          if (!d.TypeCombo()->ShowAllTypes()) PushClick(d.TypeCombo()->AllTypesButton());
        });
    Step([this] { PushShortCut(plat::VK_RETURN, true); });
    Step([&shown] {
      TKRPopupWindow* notice = TKRPopupWindow::Instance();
      ASSERT_NE(nullptr, notice) << "no refusal shown";
      shown = notice->TextPanel()->Text().Text();
    });
    Step([this] {
      auto* dialog = ModalFormOf<TOMAttrCreateDialog>();
      ASSERT_NE(nullptr, dialog) << "the dialog closed on the refusal";
      PushClick(dialog->ButtonCancel);
    });
    RunListAction(list, list->CreateAttrAction(), "refused creation");
    EXPECT_NE(std::string::npos,
              shown.find("вложенное значение атрибута содержало бы объект его же класса"))
        << Utf8(shown);
    EXPECT_EQ(nullptr, Decl().TypeByIDT(product)->AttrByName("Копия"));
  }

  const TObjId first = NewObject(product), second = NewObject(part);
  Write(first, [&] {
    EXPECT_TRUE(QSetStrValue(title, 0, "Болт"));
    EXPECT_TRUE(QSetFloatValue(weight, 0, 12.5L));
    EXPECT_TRUE(QSetDateText(date, "01.02.2024", 0));
    EXPECT_TRUE(QSetLogicValue(fit, 0, true));
    EXPECT_TRUE(QSetStrByPath("3 м", {size, length}, {0, 0}));
  });
  Write(second, [&] {
    EXPECT_TRUE(QSetStrValue(title, 0, "Гайка"));
    EXPECT_TRUE(QSetRefValue(ref, 0, first));
  });
  (void)marks;

  const std::vector<std::string> classes = {"Изделие", "Деталь", "Размеры"};
  const TShape before = Shape(classes);
  Restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(before == Shape(classes));
  EXPECT_TEXT_EQ("Болт", Read(first, title));
  EXPECT_EQ("12,5", Read(first, weight));
  EXPECT_EQ("01.02.2024", Read(first, date));
  EXPECT_TEXT_EQ("Гайка", Read(second, title));
  EXPECT_TEXT_EQ("3 м", ReadPath(first, {size, length}));
  EXPECT_EQ(first, [&] {
    TReadBlock block(GlobalTransactionEngine());
    return ReadObjAttrRefByID(second, ref, 0);
  }());

  // --- Changes, in a second session: a raised, a renamed, a deleted and new attributes ---
  browser = PressCtrlB();
  ASSERT_NE(nullptr, browser);
  SelectClass(browser, part);
  const std::int32_t material = AddAttr(browser->AttrList(), {"Материал", kStringType});
  ASSERT_NE(0, material);
  Write(second, [&] { EXPECT_TRUE(QSetStrValue(material, 0, "сталь")); });
  RaiseAttr(browser->AttrList(), material, product);
  const TAttr* raised = Decl().TypeByIDT(product)->AttrByName("Материал");
  ASSERT_NE(nullptr, raised);
  const std::int32_t materialNow = raised->IDA;
  EXPECT_EQ(raised->IDA, Decl().TypeByIDT(part)->AttrByName("Материал")->IDA);

  SelectClass(browser, product);
  list = browser->AttrList();
  RenameAttr(list, weight, "Масса");
  EXPECT_TEXT_EQ("Масса", Decl().TypeByIDT(product)->AttrByIDAOrNil(weight)->Name);
  DeleteAttr(list, fit);
  EXPECT_EQ(nullptr, list->AttrItem(fit));
  // A new attribute of the deleted one's name, and one more: old objects read them empty.
  const std::int32_t fitAgain = AddAttr(list, {"Годен", kStringType});
  const std::int32_t price = AddAttr(list, {"Цена", kNumberType});
  ASSERT_FALSE(HasFailure());
  EXPECT_NE(fit, fitAgain) << "a later attribute never takes a deleted one's id";
  for (TObjId id : {first, second}) {
    EXPECT_EQ("", Read(id, fitAgain));
    EXPECT_EQ("", Read(id, price));
  }
  Write(second, [&] { EXPECT_TRUE(QSetFloatValue(price, 0, 100)); });

  const TShape changed = Shape(classes);
  EXPECT_EQ(0u, changed.Attrs.at("Изделие").count("Вес"));
  Restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(changed == Shape(classes));
  // Renamed and raised attributes keep the values; the deleted one is gone, the new ones are
  // empty on the objects that had none and writable.
  EXPECT_EQ("12,5", Read(first, weight));
  EXPECT_TEXT_EQ("сталь", Read(second, materialNow));
  EXPECT_EQ("", Read(first, materialNow));
  EXPECT_EQ("", Read(first, fitAgain));
  EXPECT_EQ("100", Read(second, price));
  EXPECT_EQ("", Read(first, price));
  const TAttr* deleted = Decl().TypeByIDT(product)->AttrByIDAOrNil(fit);
  EXPECT_TRUE(deleted == nullptr || deleted->Deleted) << "the deleted attribute is gone";
  Write(first, [&] { EXPECT_TRUE(QSetStrValue(fitAgain, 0, "да")); });
  EXPECT_TEXT_EQ("да", Read(first, fitAgain));
  EXPECT_TEXT_EQ("Болт", Read(first, title));

  // The browser of the restarted session lists the classes as they were made, the part below
  // the product, and the product's attributes as they now are.
  browser = PressCtrlB();
  ASSERT_NE(nullptr, browser);
  TOMTypeAddr productAddr(product), partAddr(part), sizesAddr(sizes);
  TKRCustomTreeItem* productItem = FindEntityTreeItem(*browser->ClassTree(), &productAddr);
  TKRCustomTreeItem* partItem = FindEntityTreeItem(*browser->ClassTree(), &partAddr);
  ASSERT_NE(nullptr, productItem);
  ASSERT_NE(nullptr, partItem);
  EXPECT_EQ(productItem, partItem->GetParentItem());
  EXPECT_NE(nullptr, FindEntityTreeItem(*browser->ClassTree(), &sizesAddr));
  SelectClass(browser, product);
  for (std::int32_t ida : {title, weight, materialNow, fitAgain, price})
    EXPECT_NE(nullptr, browser->AttrList()->AttrItem(ida)) << ida;
  EXPECT_EQ(nullptr, browser->AttrList()->AttrItem(fit));
}

// Computing sources made through the attribute properties on a class with objects: a dynamic
// attribute reads computed on the old objects at once; a stored attribute keeps what the old
// objects hold until the recalculation brings each up to date, and follows its source from then
// on. After a restart both read as before.
TEST_F(OmRoad, ComputedAttributesFollowTheirSourcesOnOldObjects) {
  TOMBrowserDialog* browser = PressCtrlB();
  ASSERT_NE(nullptr, browser) << "Ctrl+B opened no browser";
  const std::int32_t stock = AddClass(browser, "Склад");
  ASSERT_NE(0, stock);
  SelectClass(browser, stock);
  TOMAttrListPanel* list = browser->AttrList();
  const std::int32_t amount = AddAttr(list, {"Остаток", kNumberType});
  const std::int32_t reserve = AddAttr(list, {"Резерв", kNumberType});
  const std::int32_t counted = AddAttr(list, {"Учтено", kNumberType});
  ASSERT_FALSE(HasFailure());
  const TObjId first = NewObject(stock), second = NewObject(stock);
  Write(first, [&] {
    EXPECT_TRUE(QSetFloatValue(amount, 0, 5));
    EXPECT_TRUE(QSetFloatValue(counted, 0, 1));
  });
  Write(second, [&] { EXPECT_TRUE(QSetFloatValue(amount, 0, 7)); });

  GiveSource(list, reserve, "Остаток", asmDynamic);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(asmDynamic, Decl().TypeByIDT(stock)->AttrByIDAOrNil(reserve)->Store);
  EXPECT_EQ("5", Read(first, reserve));
  EXPECT_EQ("7", Read(second, reserve));

  GiveSource(list, counted, "Остаток", std::nullopt);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ("1", Read(first, counted)) << "stored values stay until recalculated";
  EXPECT_EQ("", Read(second, counted));
  Recalculate(stock, first, counted);
  EXPECT_EQ("5", Read(first, counted));
  EXPECT_EQ("", Read(second, counted)) << "only the recalculated object changed";
  Recalculate(stock, second, counted);
  EXPECT_EQ("7", Read(second, counted));
  Write(first, [&] { EXPECT_TRUE(QSetFloatValue(amount, 0, 6)); });
  EXPECT_EQ("6", Read(first, reserve));
  EXPECT_EQ("6", Read(first, counted));

  const std::vector<std::string> classes = {"Склад"};
  const TShape before = Shape(classes);
  Restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(before == Shape(classes));
  EXPECT_EQ(asmDynamic, Decl().TypeByIDT(stock)->AttrByIDAOrNil(reserve)->Store);
  EXPECT_EQ("6", Read(first, reserve));
  EXPECT_EQ("6", Read(first, counted));
  EXPECT_EQ("7", Read(second, reserve));
  EXPECT_EQ("7", Read(second, counted));
  Write(second, [&] { EXPECT_TRUE(QSetFloatValue(amount, 0, 9)); });
  EXPECT_EQ("9", Read(second, reserve));
  EXPECT_EQ("9", Read(second, counted));
}

// A relation made in the browser's relation list between classes with objects: a sorting of
// the list end by an attribute of the listed objects, and an analytic attribute over the list,
// hold the old objects' values once they are recalculated; the list end's delete trigger, which
// restricts deletion at first, changed to "Разрыв отношения", lets an old object go and cuts
// its objects' references. After a restart the sorting, the analytic values and the trigger are
// as made.
TEST_F(OmRoad, ARelationsSortingAnalyticAndChangedTriggerActOnOldObjects) {
  TOMBrowserDialog* browser = PressCtrlB();
  ASSERT_NE(nullptr, browser) << "Ctrl+B opened no browser";
  // The customers at the top of the inheritance, the requests under the standard class, whose
  // first attributes are the system ones.
  const std::int32_t customer = AddClass(browser, "Заказчик");
  SelectClass(browser, kStandardClass);
  const std::int32_t request = AddClass(browser, "Заявка");
  ASSERT_TRUE(customer != 0 && request != 0);
  SelectClass(browser, request);
  const std::int32_t number = AddAttr(browser->AttrList(), {"Номер", kNumberType});
  const std::int32_t code = AddAttr(browser->AttrList(), {"Код", kStringType});
  const std::int32_t owner = CreateRelation(browser->RelationList(), "Заказчик", "Заявки",
                                            customer);
  ASSERT_FALSE(HasFailure());
  const TAttr* back = Decl().TypeByIDT(customer)->AttrByName("Заявки");
  ASSERT_NE(nullptr, back);
  const std::int32_t requests = back->IDA;

  // A customer with three requests numbered out of order, one with a single request.
  const TObjId first = NewObject(customer), second = NewObject(customer);
  std::map<int, TObjId> made;
  for (const auto& [n, of] : std::vector<std::pair<int, TObjId>>{
           {3, first}, {1, first}, {2, first}, {4, second}}) {
    made[n] = NewObject(request);
    Write(made[n], [&, n = n, of = of] {
      EXPECT_TRUE(QSetFloatValue(number, 0, n));
      EXPECT_TRUE(QSetStrValue(code, 0, "К" + std::to_string(n)));
      EXPECT_TRUE(QSetRefValue(owner, 0, of));
    });
  }
  ASSERT_EQ(3u, Listed(first, requests).size());

  SelectClass(browser, customer);
  TOMAttrListPanel* list = browser->RelationList();
  TOMAttrPropDialog* dialog =
      OpenAttrPage(list, requests, [](TOMAttrPropDialog& d) { return d.SortingsPage(); });
  ASSERT_NE(nullptr, dialog);
  AddSorting(dialog, "По номеру", "Номер");
  ASSERT_FALSE(HasFatalFailure());
  CloseWithOk(list, dialog);
  std::int32_t sorting = 0;
  {
    TAttr* attr = nullptr;
    while (Decl().TypeByIDT(customer)->NextAttr(attr))
      if (attr->Name == "По номеру") sorting = attr->IDA;
  }
  ASSERT_NE(0, sorting) << "no sorting made";
  const std::vector<std::pair<TObjId, std::string>> sorted = {
      {made[1], "1"}, {made[2], "2"}, {made[3], "3"}};
  for (TObjId id : {first, second}) Recalculate(customer, id, sorting);
  EXPECT_EQ(sorted, Listed(first, sorting));
  EXPECT_EQ((std::vector<std::pair<TObjId, std::string>>{{made[4], "4"}}),
            Listed(second, sorting));

  // An analytic attribute of the customer: its requests' numbers by their codes, computed on
  // the old customers once recalculated.
  const std::int32_t numbers = MakeAnalytic(customer, "Номера заявок", {"Заявки", "Номер"}, "Код");
  ASSERT_NE(0, numbers);
  const std::vector<std::pair<std::string, std::string>> keyed = {
      {"К1", "1"}, {"К2", "2"}, {"К3", "3"}};
  EXPECT_TRUE(ListTexts(first, numbers).empty()) << "nothing stored before the recalculation";
  Recalculate(customer, first, numbers);
  EXPECT_EQ(keyed, ListTexts(first, numbers));

  // The list end restricts the deletion of a customer with requests.
  EXPECT_EQ(3, back->DelTrigger);
  EXPECT_NE("", Delete(second));
  EXPECT_FALSE(IsDeleted(second));
  dialog = OpenAttrPage(list, requests, [](TOMAttrPropDialog& d) { return d.TriggersPage(); });
  ASSERT_NE(nullptr, dialog);
  ChooseData(dialog->TriggersPage()->DeleteCombo(), 4);
  EXPECT_TEXT_EQ("Разрыв отношения", dialog->TriggersPage()->DeleteCombo()->Text().Text());
  CloseWithOk(list, dialog);
  EXPECT_EQ(4, Decl().TypeByIDT(customer)->AttrByIDAOrNil(requests)->DelTrigger);
  EXPECT_TEXT_EQ("", Delete(second));
  EXPECT_TRUE(IsDeleted(second));
  EXPECT_FALSE(IsDeleted(made[4])) << "the request stays";
  EXPECT_EQ(0, [&] {
    TReadBlock block(GlobalTransactionEngine());
    return ReadObjAttrRefByID(made[4], owner, 0);
  }()) << "its reference is cut";

  const std::vector<std::string> classes = {"Заказчик", "Заявка"};
  const TShape before = Shape(classes);
  Restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(before == Shape(classes));
  EXPECT_EQ(4, Decl().TypeByIDT(customer)->AttrByIDAOrNil(requests)->DelTrigger);
  EXPECT_EQ(sorted, Listed(first, sorting));
  EXPECT_EQ(keyed, ListTexts(first, numbers));
  // A request that leaves its customer leaves the customer's sorting.
  Write(made[2], [&] { EXPECT_TRUE(QSetRefValue(owner, 0, 0)); });
  EXPECT_EQ((std::vector<std::pair<TObjId, std::string>>{{made[1], "1"}, {made[3], "3"}}),
            Listed(first, sorting));
  EXPECT_TEXT_EQ("", Delete(first));
  for (int n : {1, 3}) EXPECT_FALSE(IsDeleted(made[n])) << n;
}

// A class given a second ancestor in its properties, and an attribute of each family merged in
// the class's list: every old object keeps its value under the merged attribute, before and
// after a restart. A second ancestor must descend from the standard class: the classes are made
// under it.
TEST_F(OmRoad, MergedAttributesOfASecondAncestorKeepTheirValues) {
  TOMBrowserDialog* browser = PressCtrlB();
  ASSERT_NE(nullptr, browser) << "Ctrl+B opened no browser";
  SelectClass(browser, kStandardClass);
  const std::int32_t supplier = AddClass(browser, "Поставщик");
  SelectClass(browser, supplier);
  AddAttr(browser->AttrList(), {"Контакт", kStringType});
  const std::int32_t agent = AddClass(browser, "Агент");
  SelectClass(browser, kStandardClass);
  const std::int32_t partner = AddClass(browser, "Партнер");
  SelectClass(browser, partner);
  const std::int32_t address = AddAttr(browser->AttrList(), {"Адрес", kStringType});
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(Decl().TypeByIDT(agent)->HasDirectAncestor(Decl().TypeByIDT(supplier)));

  const TObjId ofSupplier = NewObject(supplier), ofPartner = NewObject(partner),
               ofAgent = NewObject(agent);
  const std::int32_t contact = IdaOf(Decl(), supplier, "Контакт");
  Write(ofSupplier, [&] { EXPECT_TRUE(QSetStrValue(contact, 0, "тел. 1")); });
  Write(ofPartner, [&] { EXPECT_TRUE(QSetStrValue(address, 0, "ул. 2")); });
  Write(ofAgent, [&] { EXPECT_TRUE(QSetStrValue(contact, 0, "тел. 3")); });

  SelectClass(browser, agent);
  AddAncestor(browser, partner);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(Decl().TypeByIDT(agent)->HasDirectAncestor(Decl().TypeByIDT(partner)));
  // The two families may number alike: the attribute of one moves, its values with it.
  const std::int32_t moved = IdaOf(Decl(), agent, "Контакт");
  const std::int32_t inherited = IdaOf(Decl(), agent, "Адрес");
  ASSERT_TRUE(moved != 0 && inherited != 0 && moved != inherited);
  EXPECT_TEXT_EQ("тел. 1", Read(ofSupplier, moved));
  EXPECT_TEXT_EQ("тел. 3", Read(ofAgent, moved));
  EXPECT_TEXT_EQ("ул. 2", Read(ofPartner, inherited));

  MergeAttrs(browser->AttrList(), moved, inherited);
  ASSERT_FALSE(HasFatalFailure());
  const std::int32_t merged = IdaOf(Decl(), supplier, "Контакт");
  EXPECT_EQ(merged, IdaOf(Decl(), partner, "Адрес")) << "merged attributes share their id";
  const auto expectValues = [&] {
    EXPECT_TEXT_EQ("тел. 1", Read(ofSupplier, merged));
    EXPECT_TEXT_EQ("ул. 2", Read(ofPartner, merged));
    EXPECT_TEXT_EQ("тел. 3", Read(ofAgent, merged));
  };
  expectValues();

  const std::vector<std::string> classes = {"Поставщик", "Партнер", "Агент"};
  const TShape before = Shape(classes);
  Restart();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(before == Shape(classes));
  EXPECT_TRUE(Decl().TypeByIDT(agent)->HasDirectAncestor(Decl().TypeByIDT(partner)));
  expectValues();
}

}  // namespace
}  // namespace kr::test
