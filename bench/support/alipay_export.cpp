#include "support/alipay_export.h"

#include <iconv.h>

#include <ctime>
#include <stdexcept>

namespace vellumar::bench {

namespace {

std::string toGbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  std::string out(utf8.size() + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("cannot encode GBK");
  out.resize(out.size() - dstLeft);
  return out;
}

std::string stamp(int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::string alipayExportGbk(int rows, int64_t newestSecond) {
  static const char* kCounterparties[] = {"美团外卖", "滴滴出行", "盒马超市", "星巴克咖啡",
                                          "中国移动", "12306铁路", "某某便利店", "同事"};
  static const char* kKinds[] = {"餐饮美食", "交通出行", "日用百货", "餐饮美食",
                                 "充值缴费", "交通出行", "日用百货", "转账红包"};
  std::string s;
  s.reserve(static_cast<std::size_t>(rows) * 200 + 2048);
  s += "------------------------------------------------------------------------------------\n";
  s += "导出信息：\n姓名：xx\n共" + std::to_string(rows) + "笔记录\n\n";
  s += "------------------------支付宝（中国）网络技术有限公司  电子客户回单------------------------\n";
  s += "交易时间            ,交易分类                ,交易对方                ,对方账号                ,"
       "商品说明                ,收/支                 ,金额                  ,收/付款方式              ,"
       "交易状态                ,交易订单号     ,商家订单号           ,备注                  ,\n";
  for (int i = 0; i < rows; ++i) {
    const int k = i % 8;
    const char* direction = (k == 7) ? "收入" : (i % 16 == 3) ? "不计收支" : "支出";
    const char* status = (i % 24 == 5) ? "交易关闭" : "交易成功";
    const int64_t minor = 100 + (static_cast<int64_t>(i) * 7919) % 50000;
    s += stamp(newestSecond - static_cast<int64_t>(i) * 3600);
    s += " ,";
    s += kKinds[k];
    s += "                ,";
    s += kCounterparties[k];
    s += "          ,/                   ,商品";
    s += std::to_string(i);
    s += "        ,";
    s += direction;
    s += "                  ,";
    s += std::to_string(minor / 100) + "." + (minor % 100 < 10 ? "0" : "") +
         std::to_string(minor % 100);
    s += "               ,余额宝                 ,";
    s += status;
    s += "                ,2024";
    s += std::to_string(100000000 + i);
    s += "\t,T";
    s += std::to_string(i);
    s += "\t,                    ,\n";
  }
  return toGbk(s);
}

}  // namespace vellumar::bench
