// The document attribute: the standard type "Документ" (an external-data atom of 4 bytes, the
// document id as a little-endian 32-bit integer), added to every declaration by its type
// plug-in, and the data part of a form's field that shows such an attribute, TDPBlob, with its
// seven actions on the document store (put a new document in, view, edit, apply or cancel the
// edit, pick one from the catalogue, show its information).
#pragma once

#include <cstdint>

#include "components/attr/dp_attr.h"
#include "metadata/constructor/type_plugins.h"

namespace kr {

class TBlobStorePlugin;
class TDeclaration;
class TSysLog;

inline constexpr const char* kDocumentTypeName = "Документ";

class TBlobTypePlugin : public TCustomTypePlugin {
 public:
  // Gets or creates the document type under the external-data type.
  void Run(TMetaConstructor& constructor, bool onlyLook) override;
};

// Registers the type plug-in (once however often it runs).
void RegisterBlobTypePlugin();

// The declaration's document type: the type with the document type's GUID; nil when it has
// none. Looked up each time, so that it follows a reloaded declaration.
const TType* RegisteredDocumentType(const TDeclaration& declaration);

// The channel "DP_Blob".
const TSysLog& DPBlobLog();

class TDPBlob : public TDPAttr {
 public:
  KR_CLASS(TDPBlob, TDPAttr)

  explicit TDPBlob(plat::TComponent* owner = nullptr);
  ~TDPBlob() override;

  // The first plug-in of the client application that is a TBlobStorePlugin (looked up once).
  TBlobStorePlugin* GetPlugin();
  // The cached id; else 0 (not cached) without a source or a current object; else the
  // attribute's value of the current object: 0 for a missing, empty or default value, otherwise
  // the integer in its first 4 bytes; cached.
  std::int32_t GetBlobID();
  // A modification begun unless one runs; the id set as the attribute's value; the session's
  // sources checked and refreshed.
  void SetBlobID(std::int32_t id);

  bool IsEditable() override { return true; }
  bool IsDirectEdit() override { return false; }
  // Then the cached id is dropped.
  void NotifyValueChanged() override;
  std::string ClassCaption() const override;
  std::string GetDescription() override;
  void UpdateActions() override;

  TDPAction *aNewBlob = nullptr, *aOpenView = nullptr, *aOpenModify = nullptr,
            *aApplyModify = nullptr, *aCancelModify = nullptr, *aSelectExistBlob = nullptr,
            *aDialog = nullptr;

 private:
  void NewBlob();
  void OpenView();
  void OpenModify(TObject* target);
  void ApplyModify(TObject* target);
  void CancelModify(TObject* target);
  void SelectExistBlob(TObject* target);
  void ShowDialog(TObject* target);
  // The source told of the change (without its slaves).
  void RefreshSource();

  TBlobStorePlugin* FPlugin = nullptr;
  bool FPluginSought = false;
  std::int32_t FBlobId = 0;
};

// Registers TDPBlob in the data-part class list (once however often it runs).
void RegisterBlobDataPartClass();

}  // namespace kr
