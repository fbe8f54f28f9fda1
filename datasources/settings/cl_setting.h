// The client half of a running reference setting: it opens the selection forms that the server
// half asks for, shows and hides them as the walk goes on, and announces the result to the field
// that started it.
//
// Its commands come from the server half (command table ClientCommands): 3 result, 4 open form,
// 6 drop source, 7 visibility. What the server sends is checked before anything changes: a
// data-source id naming no source of the group (or none of the setting's forms), a visibility
// array that is not a whole number of records or names unknown sources, a step index outside the
// options, a field of the wrong kind or an address of the wrong class. A failing command cancels
// the setting (command 9, after which the server ends it without a choice) and passes on.
//
// Signals (the parameter points to the record below, valid during the firing):
//   ResultSignal  TSettingResult: the chosen object and the attribute; parameter 0 when the setting
//                 ended without a choice
//   SourceSignal  TSettingSourceState: per form record after a visibility update
//   FormSignal    TSettingFormState: 0 shown and current, 1 shown, 2 hidden, 3 to be closed
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "runtime/setting/custom_setting.h"
#include "runtime/setting/setting_options.h"

namespace kr {

class TAtomValue;
class TClDataSource;
class TCommandTable;
class TDSClGroup;
class TFormLoadParams;

struct TSettingResult {
  const TOMDObjAddr* Object = nullptr;
  const TOMAttrAddr* Attr = nullptr;
};
struct TSettingSourceState {
  TClDataSource* Source = nullptr;
  bool Current = false;
};
struct TSettingFormState {
  int State = 0;
  plat::TComponent* Form = nullptr;
};

// A data source of a selection form and the form entity that holds it.
struct TCSDSRecord {
  TClDataSource* Source = nullptr;
  plat::TComponent* Entity = nullptr;
};

class TCSDSList : public TObject {
 public:
  void Add(const TCSDSRecord& record) { FItems.push_back(record); }
  int Count() const { return static_cast<int>(FItems.size()); }
  const TCSDSRecord& Get(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  TCSDSRecord& Get(int index) { return FItems.at(static_cast<std::size_t>(index)); }
  // The first record whose data source's class is the class; nil when none.
  TCSDSRecord* FindByClass(const TOMTypeAddr& classAddr);
  int IndexOfSource(const TClDataSource* source) const;
  TCSDSRecord* FindBySource(const TClDataSource* source);
  // The record of the data source with the group id; nil when none.
  TCSDSRecord* FindById(int id);
  // Drops every record of the form.
  void RemoveEntity(const plat::TComponent* entity);
  // The forms of the records, each once, in record order.
  std::vector<plat::TComponent*> Entities() const;

 private:
  std::vector<TCSDSRecord> FItems;
};

class TClientSetting : public TCustomSetting {
 public:
  KR_CLASS(TClientSetting, TCustomSetting)

  explicit TClientSetting(plat::TComponent* owner = nullptr);
  // Every selection form gets the form signal with state 3 and is closed (freed) when no handler
  // closed it; then command 2 frees the server half.
  ~TClientSetting() override;

  std::string GetPeerName() const override;
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override;
  static const TCommandTable& ClientCommands();

  TClDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TClDataSource* source) { FDataSource = source; }
  const TOMAttrAddr* AttrAddr() const { return FAttr.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> attr) { FAttr = std::move(attr); }
  TSettingOptions* Options() const { return FOptions.get(); }
  void SetOptions(std::unique_ptr<TSettingOptions> options) { FOptions = std::move(options); }
  std::function<void(TFormLoadParams&)> OpenForm;
  // The control next to which the forms open (its screen point); nil: the mouse position.
  plat::TComponent* Anchor = nullptr;
  TCSDSList& FormRecords() { return FRecords; }
  const std::vector<TClDataSource*>& NewSources() const { return FNewSources; }
  TClDataSource* CurrentSource() const { return FCurrentSource; }
  std::uint8_t StateByte() const { return FState; }
  TDSClGroup* ClGroup() const;

  TSignal& ResultSignal() { return *FResultSignal; }
  TSignal& SourceSignal() { return *FSourceSignal; }
  TSignal& FormSignal() { return *FFormSignal; }

  // Command 1: the data source's id, the options (when set), the attribute, the start attribute
  // (when valid) and the start value (when not empty).
  void SendSetup(const TOMAttrAddr* startAttr, const TAtomValue* startValue);
  void PostAction(int kind);
  // The user's cancel: the modifications running in the selection forms are cancelled (one that
  // fails raises, and the setting goes on), then command 9.
  void Cancel();
  // Asks the server for the state (command 10), keeps it and answers its bit (the bit's value:
  // 1, 4, 8 or 16).
  bool TestStateBit(std::uint8_t bit);

  // The id of the data source to use for the class (command 4); opens a form when none of the
  // setting's forms shows the class.
  int OpenSelectForm(const TOMTypeAddr& classAddr, int stepIndex);
  // Command 7.
  void ApplyVisibility(PConstCell array, int currentId);

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void OnResult(TObjMaker& request, TObjMaker* answer);
  void OnOpenForm(TObjMaker& request, TObjMaker* answer);
  void OnDropSource(TObjMaker& request, TObjMaker* answer);
  void OnVisibility(TObjMaker& request, TObjMaker* answer);
  // The form address for the class: from the options, else the class's own selection form.
  std::unique_ptr<TOMFormAddr> FindSelectForm(const TOMTypeAddr& classAddr, std::int32_t& dsNumber);
  void CloseForms();
  // Command 9 alone: the setting ends without a choice.
  void PostCancel();

  TClDataSource* FDataSource = nullptr;
  std::unique_ptr<TOMAttrAddr> FAttr;
  std::unique_ptr<TSettingOptions> FOptions;
  TCSDSList FRecords;
  std::vector<TClDataSource*> FNewSources;
  TClDataSource* FCurrentSource = nullptr;
  std::uint8_t FState = 0;
  std::unique_ptr<TSignal> FResultSignal;
  std::unique_ptr<TSignal> FSourceSignal;
  std::unique_ptr<TSignal> FFormSignal;
  bool FDestroying = false;
};

// Makes the client half for the client session (TSettingServices::MakeClient).
TCustomSetting* MakeClientSetting(plat::TComponent* owner, int number, TCustomTransport* transport,
                                  TObject* group, std::function<void(TFormLoadParams&)> openForm);

}  // namespace kr
