// The functionals over the session's blob store: making a blob from a text (its id kept as the
// attribute's value, a 4-byte external atom), and reading a blob's caption (renamed by a write)
// or its last version's text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "functionals/core/func_kinds.h"

namespace kr {

class TKRBlobStoreCustom;
class TSessionContext;

// The blob id the value holds: a set external atom of at least 4 bytes; none otherwise.
std::optional<std::int32_t> BlobIdOf(TCustomVal* value);
// The attribute value holding the blob id.
std::unique_ptr<TCustomVal> BlobIdValue(std::int32_t id, TType* type);
// The blob type of the declaration (its external-data type); nil when it has none.
TType* BlobTypeOf(const TFuncPnt& point);

// The inputs of a blob making, read as the functional reads them.
struct TBlobMakeParams {
  std::string Name;
  std::string Body;
  bool AlwaysNew = false;
  bool Locked = false;
};

class TInFunc_Blob_Make : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_Blob_Make, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  bool AcceptsSocketType(const TFuncPnt& point) const override;
  // 1, 2 the string type, 3, 4 the logic type; any other "CASE OUT OF RANGE: Param".
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool SupportsKind(int) const override { return true; }
  // The same calculation in every mode.
  void Execute(TFullInExec& exec, int mode) override;

  // The calculation: the modifier's new value starts as a copy of the current one and becomes
  // the id of a blob made when the body asks for one. The name has the characters a file name
  // may not hold replaced by "_".
  static void MakeBlob(TSingleModifier& modifier, TType* valueType, TSessionContext* session,
                       const TBlobMakeParams& params);
};

// The caption of the blob the source holds; a written text renames the blob.
class TOutFunc_BlobCaption : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_BlobCaption, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  bool CanReverse(const TSocket& socket) const override;
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
  // The written text becomes the caption of the blob whose id the modifier's current value
  // holds; the modifier keeps that id.
  static void RenameBlob(TSingleModifier& modifier, TReverseImpulse& impulse);
};

// The text of the last version of the blob the source holds.
class TOutFunc_BlobLastVersionValue : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_BlobLastVersionValue, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  bool CanReverse(const TSocket& socket) const override;
};

}  // namespace kr
