// The writer of the declaration record (decl_format.h): walks a declaration once and writes the
// record of the current format version, compressed entries included.
//
// The walk can be stopped half way from another thread; the partial record is then not to be
// stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/registry/container_index_keeper.h"

namespace kr {

class TAttr;
class TDeclaration;
class TFunctional;
class TRoleEntity;
class TType;
class TTypeList;

class TDeclRecordWriter {
 public:
  // The container is empty; abortRequested is looked at before every attribute and socket slot.
  TDeclRecordWriter(TContainerIndexKeeper& container, const TDeclaration& declaration,
                    const std::atomic<bool>& abortRequested);

  // Writes the whole record (format version DeclRecordFormatVersion). False when stopped by
  // abortRequested, leaving a partial record.
  bool Run();

 private:
  bool Aborted() const { return AbortRequested_.load(std::memory_order_relaxed); }
  bool WriteType(const TType* type);
  void WriteResourceSlot(const TType& type, std::int32_t idf);
  bool WriteAttrSlot(const TType& type, std::int32_t ida);
  void WriteTypeList(int list, const TTypeList& types);
  void WriteSocketSlot(const TAttr& attr, std::int32_t ids, bool linksKept);
  void WriteFunctional(int nameItem, const TFunctional* functional);
  void WriteRole(const TRoleEntity& role);

  TContainerIndexKeeper& C_;
  const TDeclaration& D_;
  const std::atomic<bool>& AbortRequested_;
};

}  // namespace kr
