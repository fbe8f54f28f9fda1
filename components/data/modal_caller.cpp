#include "components/data/modal_caller.h"

#include "components/base/form_entity.h"
#include "datasources/base/data_source.h"
#include "metadata/addr/om_addr.h"
#include "storage/base/atom_value_base.h"

namespace kr {

TChangeValueRec::TChangeValueRec(std::unique_ptr<TOMAttrAddr> attrAddr,
                                 std::unique_ptr<TAtomValue> value)
    : FAttrAddr(std::move(attrAddr)), FValue(std::move(value)) {}

TChangeValueRec::~TChangeValueRec() = default;

TSCModalFormCaller::TSCModalFormCaller(plat::TComponent* owner) : TCoreComponent(owner) {}

TSCModalFormCaller::~TSCModalFormCaller() = default;

void TSCModalFormCaller::SetDataSource(TCustomDataSource* source) { FDataSource = source; }
void TSCModalFormCaller::SetCallerEntity(TCustomScenarioEntity* entity) { FCallerEntity = entity; }
void TSCModalFormCaller::SetPath(std::unique_ptr<TOMAttrAddr> path) { FPath = std::move(path); }
void TSCModalFormCaller::AddInitialValue(std::unique_ptr<TChangeValueRec> value) {
  FInitialValues.push_back(std::move(value));
}
void TSCModalFormCaller::Execute() {}
std::unique_ptr<TOMFormAddr> TSCModalFormCaller::GetFormAddr() { return nullptr; }
std::unique_ptr<TOMTypeAddr> TSCModalFormCaller::ResolveClass(bool) { return nullptr; }
std::unique_ptr<TOMFormAddr> TSCModalFormCaller::FormAddrFor(const TOMTypeAddr&) {
  return nullptr;
}
void TSCModalFormCaller::SourceClosing(TClDataSource*) {}
void TSCModalFormCaller::Finished(bool) {}
void TSCModalFormCaller::FormClosed() {}
void TSCModalFormCaller::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreComponent::Notification(component, operation);
}

std::unique_ptr<TOMTypeAddr> ChooseSuccessor(TObject*, const TOMTypeAddr&,
                                             const TSuccessorOptions*, const TValueList*) {
  return nullptr;
}

}  // namespace kr
