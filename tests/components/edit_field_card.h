// The client card with text fields, as a designer leaves it in the form store, for the tests that
// type into it as a user (a real window, a session over TCP): "Имя" and, for a VIP client,
// "Скидка", each in a text field over an attribute part, one under the other, both stops of the
// edit chain. The card is built on a session's open form and saved as its resource; a form
// opened for "ВИП-клиент" (the card inherited by the descendant) shows both values.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "components_fixture.h"
#include "data/engine/om_readers.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/client/cl_data_source.h"
#include "metadata/addr/om_addr.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr::test {

// Where the fields stand in the card's window and how wide they are: wide enough for the
// values the tests type, in the fixed-metric test face.
inline constexpr plat::TRect kCardNameBounds{20, 20, 320, 44};
inline constexpr plat::TRect kCardDiscountBounds{20, 60, 320, 84};

// The card's address as a VIP client's form: the client card inherited by "ВИП-клиент".
inline TOMFormAddr VipCardAddr(const TComponentsModel& model) {
  return TOMFormAddr(model.Vip, model.ClientCard->FormGUID);
}

// Opens the form through the session's form-open request; nil when no designer form came.
inline TDesignForm* OpenCard(TClientSession& session, const TOMFormAddr& address) {
  TFormLoadParams request;
  request.SetValue(address.Clone());
  session.RegisterForm(request);
  return dynamic_cast<TDesignForm*>(request.Entity);
}

// A text field on the form over the attribute, at the bounds in the form's window.
inline TDEditField* AddTextField(TDesignForm& form, const TOMAttrAddr& attribute,
                                 const plat::TRect& bounds) {
  auto* field = new TDEditField(&form);
  field->SetParentEntity(&form);
  field->SetDataSource(form.DataSource());
  field->SetDataPart(TDPAttr::CreateFor(attribute));
  field->SetEditStop(true);
  field->BuildView();
  field->ShowView();
  if (auto* control = dynamic_cast<plat::TControl*>(field->GetControl())) {
    control->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                       bounds.Bottom - bounds.Top);
  }
  return field;
}

// Builds the card with its two fields on a form the session opens, saves it to the form store
// and closes it again.
inline void SaveCardWithTextFields(TClientSession& session, const TComponentsModel& model) {
  TDesignForm* form = OpenCard(session, VipCardAddr(model));
  ASSERT_NE(nullptr, form);
  AddTextField(*form, TOMAttrAddr(model.Client, model.ClientName, 0), kCardNameBounds);
  AddTextField(*form, TOMAttrAddr(model.Vip, model.VipDiscount, 0), kCardDiscountBounds);
  form->SaveForm();
  FreeEntity(form);
}

// The text fields of an open form, in child order.
inline std::vector<TDEditField*> TextFields(TCustomScenarioEntity& form) {
  std::vector<TDEditField*> fields;
  for (int i = 0; i < form.GetChildCount(); ++i) {
    if (auto* field = dynamic_cast<TDEditField*>(form.GetChild(i))) fields.push_back(field);
  }
  return fields;
}

// Opens the VIP card of the session and moves its source to the object; its text fields, each
// with its editor (a failure is added and nothing returned when one is missing). `settle` runs
// the message loop as the calling test does; `why` says more on a failure.
inline std::vector<TDEditField*> OpenCardOn(TClientSession& session, const TComponentsModel& model,
                                            TObjId object, const std::function<void()>& settle,
                                            TDesignForm*& card, const std::string& why = {}) {
  card = OpenCard(session, VipCardAddr(model));
  if (!card) {
    ADD_FAILURE() << "the card did not open\n" << why;
    return {};
  }
  auto* source = dynamic_cast<TClDataSource*>(card->DataSource());
  if (!source) {
    ADD_FAILURE() << "the card has no client data source";
    return {};
  }
  source->GoToObject(TOMDObjAddr::CreateByID(object).get());
  settle();
  std::vector<TDEditField*> fields = TextFields(*card);
  EXPECT_EQ(2u, fields.size()) << "the card's text fields did not load";
  for (TDEditField* field : fields) {
    if (!field->Editor()) {
      ADD_FAILURE() << "a text field without its editor";
      return {};
    }
  }
  return fields;
}

// A client's name as a new read of the store finds it (local data started in this process).
inline std::string StoredName(TObjId client, std::int32_t nameAttr) {
  TReadBlock block(GlobalTransactionEngine());
  return ReadObjAttrStrByID(client, nameAttr, 0);
}

}  // namespace kr::test
