#pragma once
// Turning the bytes of a bill export into rows of fields. Pure: no file, no database.
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vellumar {

// The file is not a bill file we can read (bad encoding, no header row). The message is shown
// to the user after "无法识别：".
class BillFormatError : public std::runtime_error {
 public:
  explicit BillFormatError(const std::string& message) : std::runtime_error(message) {}
};

// What a UTF-16 file (a byte-order mark FF FE or FE FF, as a spreadsheet's "Unicode text" has) is
// told: the import reads UTF-8 and GBK only.
inline constexpr const char* kUtf16BillMessage =
    "这是 UTF-16 编码的文件（表格软件的「Unicode 文本」），请另存为 UTF-8 或 GBK 编码的 CSV 后再导入";

// What a file that is no text is told: a workbook saved as .xlsx or .xls, or zero bytes in what no
// encoding reads. A text that holds U+0000 is told the line it is on ("账单第 3 行不能含有空字符
// （U+0000）", the rule every stored text keeps).
inline constexpr const char* kNotTextBillMessage =
    "这不是文本格式的 CSV 文件（文件里有二进制内容）；如果是 Excel 表格，请在表格软件里另存为 CSV 后再导入";
// What a file that ends inside a character is told: it was cut short.
inline constexpr const char* kCutUtf8BillMessage =
    "文件末尾断在一个字的中间（UTF-8 编码），文件可能没有下载或复制完整，请重新导出账单后再导入";
inline constexpr const char* kCutGbkBillMessage =
    "文件末尾断在一个字的中间（GBK 编码），文件可能没有下载或复制完整，请重新导出账单后再导入";

// Strict UTF-8 first (a byte-order mark stays as U+FEFF); when that fails, GBK. What is wrong with
// a file that is neither is said in words (BillFormatError): a workbook (.xlsx, .xls)
// kNotTextBillMessage; UTF-16 with or without its byte-order mark kUtf16BillMessage; U+0000 in a
// text with its line; other zero bytes kNotTextBillMessage; UTF-8 or GBK cut inside its last
// character kCutUtf8BillMessage / kCutGbkBillMessage; a byte that is not UTF-8 in a file marked as
// UTF-8 or in what reads as UTF-8 text up to it, or neither UTF-8 nor GBK, with the line it
// stands on (and the code for GBK). Lines end at a line feed, a carriage return and line feed, or
// a carriage return alone.
std::string decodeBillBytes(std::string_view bytes);

// CSV rows with trimmed fields; quoted fields may hold commas, line breaks and doubled quotes.
// Rows whose fields are all empty are dropped.
std::vector<std::vector<std::string>> parseCsv(std::string_view text);

// The same rows one at a time, none kept: `fn` gets each row's fields, valid until it returns.
void forEachCsvRow(std::string_view text, const std::function<void(std::span<const std::string>)>& fn);
// The same for a text whose UTF-8 validity the caller has already checked (`valid` must be what
// text::isValidUtf8 says of it): a large file is then walked for it once, not twice.
void forEachCsvRow(std::string_view text, bool valid, const std::function<void(std::span<const std::string>)>& fn);

}  // namespace vellumar
