// The base of the editable metadata entities.
//
// Designers and the metadata constructor do not change declaration entities directly: they fill
// an editable entity, which is either new (it stands for nothing yet) or bound to an existing
// entity by its address, and save it. Saving validates, writes through the constructor, runs the
// follow-up changes and clears the new mark. Saving opens no alteration session of its own: the
// caller holds one, and ending it without commit reloads the declaration, which undoes a write
// that failed half-way.
#pragma once

#include <string>

#include "foundation/containers/root_object.h"

namespace kr {

class TDeclaration;
class TMetaConstructor;
class TMetaStructAlteration;

class TVirtualMeta : public TObject {
 public:
  TVirtualMeta(TMetaConstructor* constructor, bool isNew);
  TVirtualMeta(const TVirtualMeta&) = delete;
  TVirtualMeta& operator=(const TVirtualMeta&) = delete;

  bool IsNew;
  TMetaConstructor* Constructor;  // not owned

  // The declaration under alteration; raises "нет метаданных" when the constructor has none.
  TDeclaration& Declaration() const;
  TMetaStructAlteration& Alteration() const;

  virtual void LoadFromMeta() = 0;
  virtual void WriteToMeta() = 0;
  virtual void DeleteFromMeta() = 0;
  // The class name, followed by " isNew" for a new entity.
  virtual void GetText(std::string& text) const;
  virtual void Validate() {}
  virtual void AfterWrite() {}
  // Validate, WriteToMeta, AfterWrite, then not new.
  virtual void Save();

  // Raises "попытка удаления новой сущности (еще не примененной)" for a new entity.
  void Delete();
  // Raises "виртуальная сущность не может быть обновлена, так как она не применена" for a new
  // entity.
  void Reload();
  // GetText; an ordinary error while building it becomes "Ошибка при получении описания: " and
  // the error's message.
  void GetDescription(std::string& text) const;
  std::string Description() const {
    std::string text;
    GetDescription(text);
    return text;
  }
};

}  // namespace kr
