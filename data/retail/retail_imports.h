// The text-file imports of the retail-market configuration, called by its import script functions
// with the whole text of a file. Lines are split on line ends (blank lines are passed over) and
// fields on ";" unless said otherwise; a missing field reads as empty. Line numbers in log lines
// count from 1. Every import writes to the module's log channel ("RetailMarketTaskDVAlt") and
// works in write blocks of the global transaction engine: an error ends the current block
// without commit and passes on; blocks committed before stay.
//
// Field layouts (the classes and attributes are those of retail_model.h):
//   tenants           kind; surname; first name; patronymic; birth date; passport series;
//                     passport number; passport date; passport issuer; tax number; registration
//                     date; address; phone; full name (empty: the three name parts)
//   photos            kind; place-kind code; place number; surname; first name; patronymic;
//                     nine more fields, not read
//   contracts         "TSM"; place-category code; place number
//                     "DOG"; date
//                     three value lines of ten fields, the first one the key (a person's full
//                     name in the super object's list 31)
//   tenants with      14 fields: number; tenant; passport text; tax number; place number; place
//   places              kind; sector; contract number; from; to; seller; seller date; address;
//                       phone
//                     9 fields: number; tenant; place number; place kind; sector; contract number;
//                       from; to; seller
//   sellers ("#")     place number # seller's full name # date
// Dates are read in the fixed short date format ("dd.mm.yyyy"); an unreadable date is left unset.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/values/value_tree.h"
#include "foundation/containers/root_object.h"

namespace kr {

namespace plat {
class TStream;
}

// What the photo import needs of the image library, which installs it.
class TPictureLoader {
 public:
  virtual ~TPictureLoader();
  // The picture kind of a file, chosen by its extension; 0 when it names no picture kind.
  virtual int ImageFileKind(std::string_view fileName) = 0;
  // A picture of the kind loaded from the stream; a stream that holds no such picture raises.
  virtual std::unique_ptr<TObject> LoadPictureStream(int kind, plat::TStream& stream) = 0;
  // The cell form of the engine's bitmap made from the picture, as an image attribute stores it.
  virtual std::string BitmapCell(TObject& picture) = 0;
};

// The data layer's part of the engine services for the imports (nil: not installed).
struct TRetailImportServices {
  TPictureLoader* Pictures = nullptr;
};

// A code of an import line and the name it stands for. The tables are data of the deployment:
// empty in the program, filled where the configuration is set up (and by tests).
struct TRetailCode {
  std::string Code;
  std::string Name;
};
// Place-kind codes of the photo import; the names (beginning "Сектор") name the picture files.
std::vector<TRetailCode>& PlaceKindTable();
// Place-category codes of the contract import; the names are texts of the place-kind class.
std::vector<TRetailCode>& PlaceCategoryTable();

// The values of one value line of the contract import.
class TDogVals : public TObject {
 public:
  static constexpr int kFieldCount = 10;

  void Clear();
  void CopyFrom(const TDogVals& other);
  bool IsEmpty() const { return Fields[0].empty(); }
  bool SameKey(const TDogVals& other) const { return Fields[0] == other.Fields[0]; }
  // Fields 1..10 of a value line (split on ";"); missing ones empty.
  void ReadLine(std::string_view line);

  std::string Fields[kFieldCount];
  // The record made from the line, the seller card found for it, and the date (year "." month
  // "." day) of the contract made from it.
  TObjId RecordID = 0;
  TObjId SellerCardID = 0;
  std::string DateText;
};

// Tenants: lines of kind "ЮЛ" are passed over; every other line makes a tenant with its person
// record, and a line of kind "ИП" also a sole-trader record. Blocks of ten counted lines.
void ImportTenants(std::string_view text);
// Photos: the picture "<folder>\<place-kind name> - <number, 3 digits>.jpg" of each line's place
// goes to the tenant with the line's three name parts, each in a write block of its own.
void ImportPhotos(std::string_view text, std::string_view folder);
// Contracts: seller records, contracts and place links of each place named by a "TSM" line; one
// write block per place. A line of another kind inside a place's block raises "2".
void ImportContracts(std::string_view text);
// Tenants with their places, contracts and sellers. Blocks of ten counted lines.
void ImportTenantsWithPlaces(std::string_view text);
// Sellers of the tenants holding the places named. Blocks of ten counted lines.
void ImportSellers(std::string_view text);

}  // namespace kr
