// Form files: override files that replace one form's stored resource, and exchange files that
// carry a form with its resource from one database to another.
//
// Override file: "<base folder>/Forms/<form UID>.fr", the form UID being the GUID's 16 bytes as
// 32 upper-case hexadecimal digits (as the form store names forms). Content: one cell, header
// included (a form resource record as stored, usually compressed, kind 17).
//
// Exchange file (".krf"): one packed cell tree, at most 8 MB, whose root NODE holds
//   1  STR   form name (may be empty)
//   2  INT   form type (TFormType 1..6)
//   3  INT   form kind (TFormKind 1..2)
//   4  TREE  the form resource record, uncompressed, every address in portable form
//   5  STR   identity of the metadata it came from: the declaration's braced GUID text
// written in the order 1, 2, 3, 5, 4.
//
// Both kinds of file are written under a temporary name and renamed into place, so a crash
// leaves the old file or the new one, never half of one. An exchange file goes through
// "<file>.<8 hex digits>.tmp"; one that a killed export left is removed when the file is next
// exported or read. An override file goes through "<file>tmp"
// and "<file>new" (flushed, then renamed over the file); a "new" file that a crash left is taken
// as the file when it is next looked for.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "storage/forms/form_declarations.h"

namespace kr {

class TOMGlobal;
class TOMForm;
class TOMFormAddr;
class TOMTypeAddr;

// --- Override files ---------------------------------------------------------------------------

// The absolute path of "Forms" under the base folder.
std::string FormsFolder();
// The path of the form's override file.
std::string FormOverrideFileName(const TGUID& formGUID);
bool FormOverrideFileExists(const TGUID& formGUID);
// The file's cell (the caller owns it); nil when there is no file. A file that does not hold
// exactly one whole cell raises the cell reader's error.
PCell ReadFormOverrideFile(const TGUID& formGUID);
// Writes the cell, header included, creating "Forms" when missing. The cell is taken over and
// freed, also when writing fails.
void WriteFormOverrideFile(const TGUID& formGUID, PCell cell);

// --- Exchange files ---------------------------------------------------------------------------

// An exchange record read and checked as a whole: the kinds of the children, the form type and
// kind in range, child 4 a sound cell tree.
struct TFormExchangeRecord {
  std::string Name;
  TFormType FormType = ftNone;
  TFormKind FormKind = fkNone;
  std::string MetaIdentity;
  TCellHolder Resource;  // packed cell tree, portable addresses
};

// Checks a loaded exchange tree and takes its fields; a record that is not sound raises
// "Неверный файл формы: <what>" and gives nothing.
TFormExchangeRecord ReadFormExchangeRecord(PConstCell tree);
// Loads and checks the file (at most 8 MB).
TFormExchangeRecord ReadFormExchangeFile(std::string_view fileName);

// The metadata identity that exchange files carry: the declaration's GUID text.
std::string MetaIdentity(TOMGlobal& global);

// Writes the form (its override file's resource when it has one, after the notice "Внимание!
// Ресурс формы экспортирован из файла", else its stored resource) with portable addresses.
// Addresses that cannot be made portable are left out.
void ExportFormToFile(TOMGlobal& global, const TOMFormAddr& form, std::string_view fileName);
void ExportFormToFile(const TOMFormAddr& form, std::string_view fileName);

// Reads an exchange file into the form at target, or into a new form of the class when target
// is nil, inside one metadata update. From the same metadata (equal identity) the addresses are
// resolved, from other metadata they stay portable. A target of another form type or kind asks
// "Не совпадают типы импортируемой и существующей форм.\rПродолжить ?" ("Импорт ресурса"); No
// gives nil and changes nothing. Any failure cancels the update and passes on: the metadata and
// the form stay as they were. The file is checked whole before the update begins.
TOMForm* ImportFormFromFile(TOMGlobal& global, const TOMTypeAddr& classAddr,
                            std::string_view fileName, const TOMFormAddr* target);
TOMForm* ImportFormFromFile(const TOMTypeAddr& classAddr, std::string_view fileName,
                            const TOMFormAddr* target);

}  // namespace kr
