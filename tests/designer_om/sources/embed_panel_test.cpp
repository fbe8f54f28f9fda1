/*
 * Checks the panel that gives sources to the attributes of an embedded object: its element combo,
 * its tree of attributes, and the choosing, replacing and clearing of sources. Open puts a panel
 * into a host dialog, the test queues steps, and Host->ShowModal plays them; nothing queued
 * happens before that call. A choice passes through a second modal dialog, the route tree, so
 * PickSourceSteps splits it into steps that run while that dialog is open. Results are checked
 * twice, as the text of the tree rows and as the live sockets of the embedded class's attribute.
 */
#include "designer_om/sources/embed_panel.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/routes/value_sources.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/model/decl_socket.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/keys.h"
#include "ui/controls/button.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "const_model.h"
#include "om_designer_fixture.h"
#include "support/modal_forms.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

class EmbedPanelTest : public OmDesignerTest, public TConstModel {
 protected:
  // The builder argument goes unused: the model is extended through the Model member and the
  // fixture's Cell and Goods.
  void ExtendModel(TMetaConstructor&) override { ExtendConstModel(Model, Cell, Goods); }
  void TearDown() override {
    // The host sits on the fixture's Desktop, so it is destroyed before the base class tears that
    // down.
    Host.reset();
    OmDesignerTest::TearDown();
  }

  // The panel over the embedding, in its host dialog.
  void Open(std::int32_t owner, std::int32_t ida, std::int32_t element = 0) {
    // A second Open in the same test replaces the earlier host, and pointers taken from the old
    // panel must not be used afterwards.
    Host = std::make_unique<TKRPropHostDialog>();
    Host->SetParent(Desktop.get());
    Host->SetBounds(0, 0, 320, 240);
    // Created with the host as its owner; Panel is only a view and is never deleted by the test.
    Panel = new TOMEmbedPropPanel(Host.get());
    // Element 0 means that the address names no element, and the panel then offers the combo for
    // an array. A number such as 2 fixes the element and hides the combo.
    Panel->SetAttrAddr(std::make_unique<TOMAttrAddr>(owner, ida, element));
    Host->SetPanel(Panel);
  }

  // The rows depth first: the two columns' texts joined by " = ", two blanks a level, "|"
  // between rows.
  static std::string Rows(TKRCustomTree* tree) {
    std::string text;
    // The count is checked first so that an empty tree gives a null item and an empty text instead
    // of asking for item 0.
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      auto* row = dynamic_cast<TKRTreeItem*>(item);
      if (!text.empty()) text += "|";
      text += std::string(2 * item->Level(), ' ') + row->Text();
      // Column 1 holds the source. A row without one, or with an empty text there, is printed as
      // its name alone, so "Надпись" and "Надпись = Адрес" tell a free attribute from a fed one.
      if (TKRItemValue* source = row->ValueAt(1))
        if (!source->GetTextContainer()->Text().empty())
          text += " = " + source->GetTextContainer()->Text();
    }
    return text;
  }
  // Returns the first item in tree order whose text matches exactly, or null. Where two rows share
  // a caption, the upper one is found.
  static TKRCustomTreeItem* FindItem(TKRCustomTree* tree, const std::string& text) {
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      if (dynamic_cast<TKRTreeItem*>(item)->Text() == text) return item;
    }
    return nullptr;
  }
  static std::string ComboItems(TKRComboBox* combo) {
    std::vector<std::string> lines;
    combo->GetStrings(lines);
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "|") + line;
    return text;
  }

  // The steps that choose, in the source dialog the item opens, the route to the owner's
  // attribute `text` (found anywhere in the sources tree, groups opened) read by the first
  // functional offered, and confirm it.
  void PickSourceSteps(const std::string& itemText, const std::string& sourceText) {
    // The captions are captured by value because the steps run long after this method has
    // returned. The double click opens the modal route dialog, so the work inside that dialog
    // belongs to the next step.
    Script.Steps.push_back([=, this] {
      DoubleClickItem(Panel->Tree(), FindItem(Panel->Tree(), itemText));
    });
    Script.Steps.push_back([=, this] {
      auto* dialog = ModalFormOf<TOMRouteTreeDialog>();
      ASSERT_TRUE(dialog);
      // "Все варианты" shows the steps up to the owner.
      std::vector<TKRButton*> buttons;
      // Only the buttons of the bar are gathered, since it may hold other controls. The check for
      // four protects the index 3 below and fails clearly if the bar changes.
      TKRToolBar* bar = dialog->ViewToolBar();
      for (int i = 0; i < bar->ControlCount(); ++i)
        if (auto* button = dynamic_cast<TKRButton*>(bar->Controls(i))) buttons.push_back(button);
      ASSERT_EQ(4u, buttons.size());
      Click(buttons[3]);
      TKRTree* sources = dialog->SourcesTree();
      // The groups are opened before the search so that the row to be clicked is not hidden inside
      // a closed one.
      for (TKRCustomTreeItem* item = sources->Items()->Count() ? sources->Items()->GetItem(0)
                                                                 : nullptr;
           item; item = item->NextItem())
        item->SetExpanded(true);
      TKRCustomTreeItem* found = FindItem(sources, sourceText);
      ASSERT_TRUE(found) << Utf8(Rows(sources));
      ClickItem(sources, found);
    });
    // A double click on the functional confirms it.
    Script.Steps.push_back([this] {
      // The dialog is looked up again, as each step is a separate function and shares no locals
      // with the one before.
      auto* dialog = ModalFormOf<TOMRouteTreeDialog>();
      ASSERT_TRUE(dialog);
      ASSERT_GT(dialog->FuncList()->Items()->Count(), 0);
      DoubleClickItem(dialog->FuncList(), dialog->FuncList()->Items()->GetItem(0));
    });
  }
  // The ids of the embedded attribute's own sockets; a deleted one stays in its slot, marked.
  std::vector<std::int32_t> OwnSockets(std::int32_t ida) {
    std::vector<std::int32_t> ids;
    TAttr& attr = DeclAttr(Cell, ida);
    // Socket ids count from 1, so the last one equals SocketCount and the loop includes it.
    for (std::int32_t n = 1; n <= attr.SocketCount(); ++n) {
      const TSocket* socket = attr.Sockets->SocketByIDS(n);
      // The state must be srsBase for a socket to count as the attribute's own, and the null test
      // has to stand before the Deleted flag is read.
      if (attr.Sockets->StateByIDS(n) == srsBase && socket && !socket->Deleted) ids.push_back(n);
    }
    return ids;
  }

  std::unique_ptr<TKRPropHostDialog> Host;
  // Valid from Open until the host is replaced or reset.
  TOMEmbedPropPanel* Panel = nullptr;
};

// --- Loading -------------------------------------------------------------------------------

TEST_F(EmbedPanelTest, TheElementComboFollowsTheEmbeddingAndRebuildsPathAndList) {
  Open(Rack, RackCells);
  Script.Steps.push_back([&] {
    EXPECT_TRUE(Panel->ElementCombo()->Visible());
    EXPECT_TEXT_EQ("<1>|<2>|<3>", ComboItems(Panel->ElementCombo()));
    ASSERT_TRUE(Panel->EmbedPath());
    // The path counts its items from 1, so its single step is Item(1).
    ASSERT_EQ(1, Panel->EmbedPath()->Len());
    EXPECT_EQ(Rack, Panel->EmbedPath()->Item(1)->IDT);
    EXPECT_EQ(RackCells, Panel->EmbedPath()->Item(1)->IDA);
    // With no element named in the address, the panel begins with the first one.
    EXPECT_EQ(1, Panel->EmbedPath()->Item(1)->IDE);
    EXPECT_TEXT_EQ("Надпись|Метки|  Левая|  Правая", Rows(Panel->Tree()));
    // Selects a row on purpose: without a selection here, the later check that rebuilding drops it
    // would prove nothing.
    ClickItem(Panel->Tree(), FindItem(Panel->Tree(), "Надпись"));
  });
  Script.Steps.push_back([&] { Choose(Panel->ElementCombo(), 3); });
  Script.Steps.push_back([&] {
    EXPECT_EQ(3, Panel->EmbedPath()->Item(1)->IDE);
    EXPECT_EQ(nullptr, Panel->Tree()->FirstSelected()) << "the list is built anew";
    EXPECT_TEXT_EQ("Надпись|Метки|  Левая|  Правая", Rows(Panel->Tree()));
    // Both actions need a selected row, and the rebuilt list has none.
    EXPECT_FALSE(Panel->ChooseAction()->Enabled());
    EXPECT_FALSE(Panel->ClearAction()->Enabled());
  });
  Script.Steps.push_back(ClickStep(Host->ButtonCancel));
  Host->ShowModal();

  // An address naming the element: no combo, the path takes that element.
  Open(Rack, RackCells, 2);
  Script.Steps.push_back([&] {
    EXPECT_FALSE(Panel->ElementCombo()->Visible());
    EXPECT_EQ(2, Panel->EmbedPath()->Item(1)->IDE);
  });
  Script.Steps.push_back(ClickStep(Host->ButtonCancel));
  Host->ShowModal();
}

// --- Choosing and clearing -----------------------------------------------------------------

// A source saved through the embedded class's mount point lies on this embedding's path: it is
// shown, replaced by a second choice and cleared.
TEST_F(EmbedPanelTest, ChoosingTwiceReplacesAndClearingRemovesOnlyThisEmbeddingsSource) {
  Open(Model.Store, StoreCell);
  PickSourceSteps("Надпись", "Адрес");
  Script.Steps.push_back([&] {
    EXPECT_TEXT_EQ("Надпись = Адрес|Метки|  Левая|  Правая", Rows(Panel->Tree()));
    // The source is chosen on the store's embedding, yet its socket is counted on the embedded
    // class's attribute CellLabel.
    EXPECT_EQ(1u, OwnSockets(CellLabel).size());
    EXPECT_TRUE(Panel->ClearAction()->Enabled());
  });
  // The same choice again gives the same row text, so only the socket count can show that the old
  // source was replaced: 1 if it was, 2 if a second was added.
  PickSourceSteps("Надпись", "Адрес");
  Script.Steps.push_back([&] {
    EXPECT_TEXT_EQ("Надпись = Адрес|Метки|  Левая|  Правая", Rows(Panel->Tree()));
    EXPECT_EQ(1u, OwnSockets(CellLabel).size()) << "the first source is replaced";
  });
  Script.Steps.push_back(ClickStep(Host->ButtonOk));
  Host->ShowModal();

  // Saved: a new panel reads it back.
  MC().ReloadFromKeeper(false);
  Open(Model.Store, StoreCell);
  Script.Steps.push_back([&] {
    EXPECT_TEXT_EQ("Надпись = Адрес|Метки|  Левая|  Правая", Rows(Panel->Tree()));
    ClickItem(Panel->Tree(), FindItem(Panel->Tree(), "Надпись"));
    ASSERT_TRUE(Panel->ClearAction()->Enabled());
    // Clearing opens no dialog, so its effect can be checked within the same step.
    Panel->ClearAction()->Execute();
    EXPECT_TEXT_EQ("Надпись|Метки|  Левая|  Правая", Rows(Panel->Tree()));
    EXPECT_TRUE(OwnSockets(CellLabel).empty());
    EXPECT_FALSE(Panel->ClearAction()->Enabled());
  });
  Script.Steps.push_back(ClickStep(Host->ButtonOk));
  Host->ShowModal();
}

// "Левая" and "Правая" are two elements of one array attribute, so both sources lie on CellMarks.
// The count of 2 shows that the second choice did not replace the first, as it does when the same
// row is chosen twice.
TEST_F(EmbedPanelTest, EachElementOfAnArrayKeepsItsOwnSource) {
  Open(Model.Store, StoreCell);
  PickSourceSteps("Левая", "Адрес");
  Script.Steps.push_back([&] {
    EXPECT_TEXT_EQ("Надпись|Метки|  Левая = Адрес|  Правая", Rows(Panel->Tree()));
  });
  // The other element's choice leaves the first one's source in place.
  PickSourceSteps("Правая", "Адрес");
  Script.Steps.push_back([&] {
    EXPECT_TEXT_EQ("Надпись|Метки|  Левая = Адрес|  Правая = Адрес", Rows(Panel->Tree()));
    EXPECT_EQ(2u, OwnSockets(CellMarks).size());
  });
  Script.Steps.push_back(ClickStep(Host->ButtonOk));
  Host->ShowModal();
}

TEST_F(EmbedPanelTest, ACancelledSourceDialogChangesNothing) {
  const std::unique_ptr<TDeclaration> before = Model.keeper.Load();
  Open(Model.Store, StoreCell);
  Script.Steps.push_back([&] {
    DoubleClickItem(Panel->Tree(), FindItem(Panel->Tree(), "Надпись"));
  });
  // Runs inside the route dialog opened by the double click; the step after it sees the panel
  // again, once that dialog has closed.
  Script.Steps.push_back([&] {
    auto* dialog = ModalFormOf<TOMRouteTreeDialog>();
    ASSERT_TRUE(dialog);
    Click(dialog->ButtonCancel);
  });
  Script.Steps.push_back([&] {
    EXPECT_TEXT_EQ("Надпись|Метки|  Левая|  Правая", Rows(Panel->Tree()));
  });
  Script.Steps.push_back(ClickStep(Host->ButtonCancel));
  Host->ShowModal();
  // Asked after the host has closed too, so neither of the two cancels may have left a live socket
  // behind.
  EXPECT_TRUE(OwnSockets(CellLabel).empty());
}

}  // namespace
}  // namespace kr::test
