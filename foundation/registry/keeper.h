// Keepers: a node of a hierarchical settings store seen through one interface (a name, a value,
// attributes, named and numbered child nodes), so that code that saves or loads settings does
// not depend on how they are stored. TXMLKeeper (xml_keeper.h) is the keeper over XML.
//
// Also here, shared by the keepers that own files: TKeeperValue, the variant in which keepers and
// index keepers pass values, and the replacement of a file through a "tmp" and a "new" file that
// survives a crash at any moment:
//
//   1. the new content is written to the path followed by "tmp" and flushed to the disk;
//   2. that file is moved to the path followed by "new" and the folder is flushed;
//   3. the "new" file is moved over the path and the folder is flushed.
//
// A "new" file found at the next open (a crash between 2 and 3) replaces the file before
// anything is read; a "tmp" file left by a crash before 2 is ignored and overwritten later.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/containers/root_object.h"
#include "platform/datetime.h"
#include "platform/stream.h"

namespace kr {

// Variant type codes, as the run-time library numbers them.
using TVarType = std::uint16_t;
inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varUInt64 = 0x0015;

// A value as keepers pass it: the run-time library's variant, as far as keepers use it. The
// string type is the OLE string, holding engine text (1251). A C++ integer becomes the variant
// type of its size and sign (int16_t a small integer, int32_t an integer, uint32_t a long word...).
class TKeeperValue {
 public:
  // Empty.
  TKeeperValue() = default;
  static TKeeperValue Null();
  static TKeeperValue Date(plat::TDateTime value);

  TKeeperValue(bool value) : Type_(varBoolean), Int_(value ? 1 : 0) {}  // NOLINT: implicit, as a variant
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, wchar_t> &&
             !std::same_as<T, char8_t> && !std::same_as<T, char16_t> && !std::same_as<T, char32_t>)
  TKeeperValue(T value) : Type_(IntegerType<T>()), Int_(static_cast<std::int64_t>(value)) {}  // NOLINT
  TKeeperValue(float value) : Type_(varSingle), Float_(value) {}                              // NOLINT
  TKeeperValue(double value) : Type_(varDouble), Float_(value) {}                             // NOLINT
  TKeeperValue(const char* text) : Type_(varOleStr), Text_(text ? text : "") {}               // NOLINT
  TKeeperValue(std::string_view text) : Type_(varOleStr), Text_(text) {}                      // NOLINT
  TKeeperValue(std::string text) : Type_(varOleStr), Text_(std::move(text)) {}                // NOLINT

  TVarType VarType() const { return Type_; }
  bool IsEmpty() const { return Type_ == varEmpty; }
  bool IsNull() const { return Type_ == varNull; }
  bool IsInteger() const;
  // Single, double and date.
  bool IsFloat() const;

  // Readers; a value of another kind raises EConvertError "Invalid variant type conversion".
  // AsInteger of a 64-bit unsigned value above the signed range raises as well.
  std::int64_t AsInteger() const;
  // Any integer type; a negative value raises.
  std::uint64_t AsUInt64() const;
  double AsFloat() const;
  bool AsBoolean() const;
  const std::string& AsString() const;

  friend bool operator==(const TKeeperValue& a, const TKeeperValue& b);

 private:
  template <class T>
  static constexpr TVarType IntegerType() {
    if constexpr (sizeof(T) == 1) return std::is_signed_v<T> ? varShortInt : varByte;
    if constexpr (sizeof(T) == 2) return std::is_signed_v<T> ? varSmallint : varWord;
    if constexpr (sizeof(T) == 4) return std::is_signed_v<T> ? varInteger : varLongWord;
    return std::is_signed_v<T> ? varInt64 : varUInt64;
  }

  TVarType Type_ = varEmpty;
  std::int64_t Int_ = 0;  // integers (a 64-bit unsigned value as its bits) and Boolean
  double Float_ = 0;
  std::string Text_;
};

// A settings node. Keepers handed out by GetChild, FindChild and AddChild are new objects that the
// caller owns; they share the store's nodes.
class TKeeper : public TObject {
 public:
  ~TKeeper() override;

  virtual std::string GetName() const = 0;
  // The number of child nodes that are settings nodes.
  virtual int GetChildCount() const = 0;
  virtual bool HasChild(std::string_view name) const = 0;
  virtual int GetAttributeCount() const = 0;
  virtual TKeeperValue GetValue() const = 0;
  virtual void SetValue(const TKeeperValue& value) = 0;
  virtual TKeeperValue GetChildValue(std::string_view name) const = 0;
  virtual void SetChildValue(std::string_view name, const TKeeperValue& value) = 0;
  virtual TKeeperValue GetAttribute(std::string_view name) const = 0;
  virtual void SetAttribute(std::string_view name, const TKeeperValue& value) = 0;
  virtual bool HasAttribute(std::string_view name) const = 0;
  // Child n, 1-based; nil when there are fewer.
  virtual std::unique_ptr<TKeeper> GetChild(int n) const = 0;
  // The first child of that name; nil when there is none.
  virtual std::unique_ptr<TKeeper> FindChild(std::string_view name) const = 0;
  // Appends a new child of that name.
  virtual std::unique_ptr<TKeeper> AddChild(std::string_view name) = 0;
};

// A store of settings that loads itself from a stream and writes itself to one.
class TCustomStreamKeeper : public TObject {
 public:
  ~TCustomStreamKeeper() override;

  virtual void LoadFromStream(plat::TStream& stream) = 0;
  virtual void SaveToStream(plat::TStream& stream) = 0;
  // A new keeper over the root node.
  virtual std::unique_ptr<TKeeper> GetRoot() = 0;
};

// A stream keeper that belongs to one file.
class TCustomFileKeeper : public TCustomStreamKeeper {
 public:
  ~TCustomFileKeeper() override;

  virtual std::string GetFileName() const = 0;

  // Writes the keeper to its file through the "tmp" and "new" replacement (above), so that a
  // crash leaves either the old or the new content.
  void SaveToFile();
  // Loads the keeper from its file, after finishing a replacement that a crash interrupted.
  // Without a file nothing is loaded and the answer is false.
  bool LoadFromFile();

 protected:
  // Reads an existing file; by default opens it as a stream for LoadFromStream.
  virtual void LoadFile(std::string_view fileName);
};

// Step 3 of the replacement, for the file of that name: when its "new" file exists, that file
// replaces it. Raises EInOutError when the move fails.
void FinishFileReplacement(std::string_view fileName);

// Writes a file through the whole replacement: write fills the "tmp" stream. The file's folder
// must exist. When write or a move fails, the old file is left as it was and the error passes on.
void WriteFileReplacing(std::string_view fileName, const std::function<void(plat::TStream&)>& write);

}  // namespace kr
