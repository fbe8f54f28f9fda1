// The errors of data rules (limits, triggers, closed periods, domains, unique keys): they carry
// the object, attribute and element at which the rule failed, and rebuild their message and
// description whenever one of those changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/base/errors.h"
#include "storage/base/atom_value_base.h"

namespace kr {

class TAttr;

class ETransactError : public EKRException {
 public:
  // Sets the fields and builds the texts once at the end. The object is the object's address
  // (owned); the element is the list element concerned, 0 for none.
  ETransactError(std::string_view message, bool quiet = false, std::int32_t element = 0,
                 TAttr* attr = nullptr, std::unique_ptr<TAtomValue> object = nullptr);
  ETransactError(const ETransactError& other);
  ETransactError& operator=(const ETransactError&) = delete;
  ~ETransactError() override;

  // The same arguments as the constructor.
  static ETransactError CreateCtx(std::string_view message, bool quiet, std::int32_t element,
                                  TAttr* attr, std::unique_ptr<TAtomValue> object) {
    return ETransactError(message, quiet, element, attr, std::move(object));
  }

  TAttr* Attr() const { return FAttr; }
  const TAtomValue* Object() const { return FObject.get(); }
  std::int32_t Element() const { return FElement; }
  const std::string& MessageText() const { return FMessageText; }
  const std::string& Description() const { return FDescription; }

  // Each setter rebuilds the texts unless an update runs.
  void SetAttr(TAttr* attr);
  void SetMessage(std::string_view message);
  // Takes the address over (setting the held one again keeps it).
  void SetValue(std::unique_ptr<TAtomValue> object);
  void SetElement(std::int32_t element);
  void BeginUpdate() { ++FUpdateCount; }
  // Ends one update; the outermost end rebuilds the texts.
  void EndUpdate();
  bool IsUpdating() const { return FUpdateCount > 0; }

 protected:
  // The exception's message becomes the message text.
  virtual void BuildMessage();
  // The message text, then " / объект = " and the address's text, " / атрибут = " and the
  // attribute's name, " / элемент = " and a non-zero element.
  virtual void BuildDescription();
  // Builds both; descendants call it at the end of their constructors, since a base constructor
  // does not reach their overrides.
  void Rebuild();

  std::string FMessageText;
  std::string FDescription;

 private:
  TAttr* FAttr = nullptr;
  std::unique_ptr<TAtomValue> FObject;
  std::int32_t FElement = 0;
  std::int32_t FUpdateCount = 0;
};

// A key that a list with unique keys already holds. Raised by the list without an attribute
// ("Повтор значения"); the list functionals add the attribute and the object's address and raise
// it again, which names the value type and the key.
class TTR_List_Unique_Violation : public ETransactError {
 public:
  TTR_List_Unique_Violation(std::unique_ptr<TAtomValue> key, bool quiet,
                            std::unique_ptr<TAtomValue> data);
  TTR_List_Unique_Violation(const TTR_List_Unique_Violation& other);
  ~TTR_List_Unique_Violation() override;

  const TAtomValue* Key() const { return FKey.get(); }
  const TAtomValue* Data() const { return FData.get(); }

 protected:
  void BuildMessage() override;

 private:
  std::unique_ptr<TAtomValue> FKey;
  std::unique_ptr<TAtomValue> FData;
};

// A value outside the domain that narrows an attribute.
class ETransactValueDomain : public ETransactError {
 public:
  ETransactValueDomain(std::string_view domain, bool quiet, std::int32_t element, TAttr* attr,
                       std::unique_ptr<TAtomValue> object);
  ETransactValueDomain(const ETransactValueDomain& other) = default;
  ~ETransactValueDomain() override;

  const std::string& Domain() const { return FDomain; }

 protected:
  // Appends " / " and the domain text.
  void BuildDescription() override;

 private:
  std::string FDomain;
};

}  // namespace kr
