// The document attribute: its type made by the type plug-in, and TDPBlob in a field of the
// client card over a "Документ" attribute "Паспорт" of the client: the actions' enabling with
// no current object, with another user's check-out and with a vanished document; a catalogue
// choice that begins the modification before the value is set; the edit question.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "components/fields/edit_field.h"
#include "datasources/client/cl_data_source.h"
#include "documents_fixture.h"
#include "edit_field_card.h"
#include "exchange/documents/dp_blob.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/gui/keys.h"
#include "support/modal_forms.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/tree.h"

namespace kr::test {
namespace {

class DPBlobTest : public DocumentsTest {
 protected:
  DPBlobTest() {
    // The type plug-in gives the declaration its document type, once; only looking, it makes
    // none.
    ExtendModel = [this](TMetaConstructor& constructor) {
      TBlobTypePlugin plugin;
      plugin.Run(constructor, true);
      EXPECT_EQ(nullptr, RegisteredDocumentType(*constructor.GetDeclaration()));
      plugin.Run(constructor, false);
      const std::int32_t types = constructor.GetDeclaration()->Types->Count();
      plugin.Run(constructor, false);
      EXPECT_EQ(types, constructor.GetDeclaration()->Types->Count());
      const TType* document = RegisteredDocumentType(*constructor.GetDeclaration());
      ASSERT_NE(nullptr, document) << "the type plug-in made no type";
      Passport = constructor.CreateAttr(Model.Client, "Паспорт", 0, 0, {}, 0, 0, 0, "",
                                        PhysSingle, document->IDT)->IDA;
    };
  }
  void SetUp() override {
    RegisterBlobTypePlugin();
    RegisterBlobDataPartClass();
    DocumentsTest::SetUp();
  }
  void TearDown() override {
    if (Card) FreeEntity(Card);
    Card = nullptr;
    DocumentsTest::TearDown();
  }

  // The client card opened, with a field over "Паспорт" whose part is a TDPBlob.
  TDPBlob* OpenCardWithPassport() {
    auto* session = dynamic_cast<TClientSession*>(App->GetClientSession());
    Card = OpenCard(*session, TOMFormAddr(Model.Client, Model.ClientCard->FormGUID));
    if (!Card) return nullptr;
    auto* field = new TDEditField(Card);
    field->SetParentEntity(Card);
    field->SetDataSource(Card->DataSource());
    auto part = std::make_unique<TDPBlob>();
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Client, Passport, 0));
    field->SetDataPart(std::move(part));
    field->BuildView();
    field->ShowView();
    Run();
    return dynamic_cast<TDPBlob*>(field->DataPart());
  }
  // The running question answered by a click on its button.
  void Answer(bool yes) {
    TKRMessageBox* box = RunningBox();
    ASSERT_NE(nullptr, box);
    EXPECT_TEXT_EQ("Редакция", box->GetCaption() ? box->GetCaption()->Text() : "");
    ClickNow(Centre(yes ? box->ButtonYes : box->ButtonNo));
  }
  TClDataSource* Source() { return dynamic_cast<TClDataSource*>(Card->DataSource()); }
  void GoTo(TObjId object) {
    Source()->GoToObject(TOMDObjAddr::CreateByID(object).get());
    Run();
  }
  // The enabled actions, by name, in list order.
  static std::string Enabled(TDPBlob& part) {
    std::string names;
    for (TDPAction* action : {part.aNewBlob, part.aOpenView, part.aOpenModify, part.aApplyModify,
                              part.aCancelModify, part.aSelectExistBlob, part.aDialog}) {
      if (action->Enabled()) names += (names.empty() ? "" : " ") + action->Name();
    }
    return names;
  }

  std::int32_t Passport = 0;
  TDesignForm* Card = nullptr;
};

TEST_F(DPBlobTest, TheTypeStandsUnderExternalDataAndThePartsActionsFollowTheDocument) {
  TDeclaration* declaration = GetCurrentDeclaration();
  ASSERT_NE(nullptr, declaration);
  const TType* document = RegisteredDocumentType(*declaration);
  ASSERT_NE(nullptr, document);
  EXPECT_TEXT_EQ("Документ", document->Name);
  EXPECT_TRUE(document->ISA(declaration->Types->TypeByGUID(ExternalDataTypeGUID)));

  TDPBlob* part = OpenCardWithPassport();
  ASSERT_NE(nullptr, part);
  EXPECT_TEXT_EQ("Внешний документ", part->ClassCaption());
  EXPECT_TRUE(part->IsEditable());
  EXPECT_FALSE(part->IsDirectEdit());
  // No current object (a part without a source, and the card before it moves to an object):
  // only a new or an existing document can be put in, and viewing does nothing.
  TDPBlob lone;
  lone.SetSession(dynamic_cast<TClientSession*>(App->GetClientSession()));
  lone.UpdateActions();
  EXPECT_EQ("aNewBlob aSelectExistBlob", Enabled(lone));
  EXPECT_EQ(0, lone.GetBlobID());
  lone.aOpenView->SetEnabled(true);
  lone.aOpenView->Execute();
  EXPECT_TRUE(ReadFakeLaunches(LaunchLog).empty());
  if (!Source()->HasCurrentObject()) {
    part->UpdateActions();
    EXPECT_EQ("aNewBlob aSelectExistBlob", Enabled(*part));
  }
  GoTo(Model.Ivanov);
  EXPECT_EQ(0, part->GetBlobID());

  // A catalogue choice begins the modification before the value is set.
  const std::int32_t id = AddDocument("Паспорт товара.txt", "v1");
  ASSERT_FALSE(Source()->IsModifying());
  Step([] {
    auto* dialog = ModalFormOf<TBlobListDialog>();
    ASSERT_NE(nullptr, dialog);
    dialog->Tree()->SetFocus();
    dialog->Tree()->SelectItem(dialog->Tree()->Items()->GetItem(0));
  });
  Step([this] { Backend->Key(plat::VK_RETURN); });
  part->aSelectExistBlob->Execute();
  EXPECT_TRUE(Source()->IsModifying());
  Source()->Apply();
  Run();
  part->NotifyValueChanged();
  EXPECT_EQ(id, part->GetBlobID());
  part->UpdateActions();
  EXPECT_EQ("aNewBlob aOpenView aOpenModify aSelectExistBlob aDialog", Enabled(*part));

  // Another user's check-out: the edit is not offered, viewing and the dialog are.
  ActAs("user");
  Plugin->Blob_Fetch(id, 0, kBlobOpenWrite);
  ActAs("admin");
  part->UpdateActions();
  EXPECT_EQ("aNewBlob aOpenView aSelectExistBlob aDialog", Enabled(*part));
  Plugin->Blob_TakeOver(id);
  part->UpdateActions();

  // The edit question: "No" changes nothing, "Yes" checks the document out to this user.
  Step([this] { Answer(false); });
  part->aOpenModify->Execute();
  EXPECT_EQ(0, Info(id).CheckOutUser);
  Step([this] { Answer(true); });
  part->aOpenModify->Execute();
  EXPECT_EQ(UserId("admin"), Info(id).CheckOutUser);
  EXPECT_EQ("aNewBlob aOpenView aOpenModify aApplyModify aCancelModify aSelectExistBlob aDialog",
            Enabled(*part));
  Step([this] { Answer(true); });
  part->aCancelModify->Execute();
  EXPECT_EQ(0, Info(id).CheckOutUser);

  // A vanished document (the store has none under the id) offers only a new or another one.
  part->SetBlobID(id + 100);
  Source()->Apply();
  Run();
  part->NotifyValueChanged();
  EXPECT_EQ(id + 100, part->GetBlobID());
  part->UpdateActions();
  EXPECT_EQ("aNewBlob aSelectExistBlob", Enabled(*part));
}

}  // namespace
}  // namespace kr::test
