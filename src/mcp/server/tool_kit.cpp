/*
 * Builds each tool's definition as the agent sees it and checks calls against it. A property may
 * carry a read kind under kReadKindKey: propsOf adds it for a "decimal" property. listedProperties
 * strips it before listing, in both toJson and appendJsonText, which writes the same text without
 * building a value. ToolDef::checkArguments keeps the read kinds, so a decimal is listed as a
 * string yet read from a string or a number.
 */
#include "mcp/server/tool_kit.h"

namespace vellumar::mcp {

namespace {

// The properties as listed to the agent: without the read kinds.
Json listedProperties(const Json& properties) {
  // A non-object is listed as an empty object, as appendJsonText writes "{}" for it.
  if (!properties.is_object()) return Json::object();
  Json out = properties;
  for (auto& [name, prop] : out.items())
    if (prop.is_object()) prop.erase(kReadKindKey);
  return out;
}

// Lets appendJsonText skip the copy listedProperties makes when no property carries a read kind.
bool hasReadKind(const Json& properties) {
  if (!properties.is_object()) return false;
  for (const auto& prop : properties)
    if (prop.is_object() && prop.contains(kReadKindKey)) return true;
  return false;
}

}  // namespace

Json ToolDef::toJson() const {
  Json schema = Json::object();
  schema["type"] = "object";
  schema["properties"] = listedProperties(properties);
  if (!required.empty()) schema["required"] = required;
  Json out = Json::object();
  out["name"] = name;
  out["description"] = description;
  out["inputSchema"] = std::move(schema);
  if (!annotations.is_null()) out["annotations"] = annotations;
  return out;
}

void ToolDef::checkArguments(const Json& arguments, const NumberTexts* texts) const {
  // A non-object properties value becomes empty, so every given argument is then refused as
  // undeclared.
  mcp::checkArguments(name, properties.is_object() ? properties : Json::object(), required, arguments, texts);
}

bool ToolDef::isReadOnly() const {
  if (!annotations.is_object()) return false;
  auto it = annotations.find("readOnlyHint");
  // Only a boolean true counts; a string "true" or the number 1 does not.
  return it != annotations.end() && it->is_boolean() && it->get<bool>();
}

Json propsOf(const std::vector<ToolProp>& props) {
  Json out = Json::object();
  for (const auto& p : props) {
    Json one = Json::object();
    const bool decimal = p.type == "decimal";
    // Example: {name "rate", type "decimal"} becomes {"type":"string","x-read":"decimal"}.
    one["type"] = decimal ? "string" : p.type;
    if (p.description) one["description"] = *p.description;
    if (p.items) one["items"] = *p.items;
    if (decimal) one[kReadKindKey] = "decimal";
    out[p.name] = std::move(one);
  }
  return out;
}

Json withProps(Json properties, const Json& extra) {
  // A name already present is overwritten by the value in extra.
  for (auto it = extra.begin(); it != extra.end(); ++it) properties[it.key()] = it.value();
  return properties;
}

Json readOnly() { return Json{{"readOnlyHint", true}}; }
Json destructive() { return Json{{"destructiveHint", true}}; }

Json dryRunProp() {
  Json prop = Json::object();
  prop["type"] = "boolean";
  prop["description"] = "为 true 时只预演：返回将发生的行级变化，不写入、不备份、不记审计";
  Json out = Json::object();
  out["dry_run"] = std::move(prop);
  return out;
}

void ToolDef::appendJsonText(std::string& out) const {
  out += "{\"name\":";
  appendJsonString(out, name);
  out += ",\"description\":";
  appendJsonString(out, description);
  out += ",\"inputSchema\":{\"type\":\"object\",\"properties\":";
  if (!properties.is_object()) out += "{}";
  else if (hasReadKind(properties)) appendJsonCompact(out, listedProperties(properties));
  else appendJsonCompact(out, properties);
  if (!required.empty()) {
    out += ",\"required\":[";
    for (std::size_t i = 0; i < required.size(); ++i) {
      if (i) out += ',';
      appendJsonString(out, required[i]);
    }
    out += ']';
  }
  out += '}';
  if (!annotations.is_null()) {
    out += ",\"annotations\":";
    appendJsonCompact(out, annotations);
  }
  out += '}';
}

}  // namespace vellumar::mcp
