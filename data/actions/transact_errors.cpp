/*
 * Builds the message and description of data-rule errors and keeps both in step with the
 * attribute, object address and element held. Ordinary constructors and setters finish with
 * Rebuild, which runs the two virtual build steps; each subclass overrides one of them to add its
 * own data. Between BeginUpdate and EndUpdate the setters only store, so several changes cost one
 * rebuild.
 */
#include "data/actions/transact_errors.h"

#include <utility>

#include "metadata/model/decl_attr.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"

namespace kr {

ETransactError::ETransactError(std::string_view message, bool quiet, std::int32_t element,
                               TAttr* attr, std::unique_ptr<TAtomValue> object)
    : EKRException(std::string(message), quiet),
      FMessageText(message),
      FAttr(attr),
      FObject(std::move(object)),
      FElement(element) {
  Rebuild();
}

// The address goes through TAtomValue::Copy, while the attribute pointer is shared and not owned.
// Texts are taken over as they stand, and the count starts at 0, so a copy made during an update
// needs no EndUpdate of its own.
ETransactError::ETransactError(const ETransactError& other)
    : EKRException(other),
      FMessageText(other.FMessageText),
      FDescription(other.FDescription),
      FAttr(other.FAttr),
      FObject(TAtomValue::Copy(other.FObject.get())),
      FElement(other.FElement),
      FUpdateCount(0) {}

ETransactError::~ETransactError() = default;

void ETransactError::Rebuild() {
  BeginUpdate();
  // The message goes first: an override may replace FMessageText, with which the description
  // begins.
  BuildMessage();
  BuildDescription();
  // Lowered directly, since EndUpdate would reach 0 and call Rebuild again without end.
  --FUpdateCount;
}

void ETransactError::EndUpdate() {
  // With two nested updates the count goes 2, 1, 0 and only the last step rebuilds; a surplus call
  // at 0 does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Rebuild();
}

void ETransactError::SetAttr(TAttr* attr) {
  FAttr = attr;
  if (!IsUpdating()) Rebuild();
}

void ETransactError::SetMessage(std::string_view message) {
  FMessageText = std::string(message);
  if (!IsUpdating()) Rebuild();
}

void ETransactError::SetValue(std::unique_ptr<TAtomValue> object) {
  if (object.get() == FObject.get()) {
    // Both pointers name one object, so the parameter gives it up; otherwise it would be freed
    // while FObject still points at it.
    object.release();
  } else {
    FObject = std::move(object);
  }
  if (!IsUpdating()) Rebuild();
}

void ETransactError::SetElement(std::int32_t element) {
  FElement = element;
  if (!IsUpdating()) Rebuild();
}

void ETransactError::BuildMessage() { Message = FMessageText; }

void ETransactError::BuildDescription() {
  std::string text = FMessageText;
  text += " / объект = ";
  if (FObject) text += FObject->GetText();
  if (FAttr) text += " / атрибут = " + FAttr->Name;
  if (FElement != 0) text += " / элемент = " + std::to_string(FElement);
  FDescription = std::move(text);
}

TTR_List_Unique_Violation::TTR_List_Unique_Violation(std::unique_ptr<TAtomValue> key, bool quiet,
                                                     std::unique_ptr<TAtomValue> data)
    : ETransactError("", quiet), FKey(std::move(key)), FData(std::move(data)) {
  Rebuild();
}

TTR_List_Unique_Violation::TTR_List_Unique_Violation(const TTR_List_Unique_Violation& other)
    : ETransactError(other),
      FKey(TAtomValue::Copy(other.FKey.get())),
      FData(TAtomValue::Copy(other.FData.get())) {}

TTR_List_Unique_Violation::~TTR_List_Unique_Violation() = default;

void TTR_List_Unique_Violation::BuildMessage() {
  // The constructor passes no attribute, so the short text stands until SetAttr triggers a rebuild
  // with a key present.
  if (Attr() && FKey) {
    FMessageText = plat::Format("Объект [%s] со значением [%s] уже существует",
                                {TypeNameOf(Attr()->ValueType()), FKey->GetText()});
  } else {
    FMessageText = "Повтор значения";
  }
  ETransactError::BuildMessage();
}

ETransactValueDomain::ETransactValueDomain(std::string_view domain, bool quiet,
                                           std::int32_t element, TAttr* attr,
                                           std::unique_ptr<TAtomValue> object)
    : ETransactError("Несоответствие типа значения сужению домена атрибута", quiet, element,
                     attr, std::move(object)),
      FDomain(domain) {
  Rebuild();
}

ETransactValueDomain::~ETransactValueDomain() = default;

void ETransactValueDomain::BuildDescription() {
  // The base call assigns a fresh text, so repeated rebuilds do not pile up domain suffixes.
  ETransactError::BuildDescription();
  FDescription += " / " + FDomain;
}

}  // namespace kr
