#pragma once
// The eight top-level destinations, their saved rail order, the page of each path and the router
// that keeps the current location. Navigation replaces the location: there is no back stack.
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumar {

class AppState;

struct AppDestination {
  QString path;
  QString label;
  QString icon;          // Material icon name
  QString selectedIcon;  // shown while the destination is selected
  friend bool operator==(const AppDestination&, const AppDestination&) = default;
};

// The default list, in default rail order.
const std::vector<AppDestination>& defaultDestinations();

// The eight destinations in the saved order (`nav_order`: paths joined by ","). Unknown or repeated
// paths add nothing; destinations the text leaves out follow in default order.
std::vector<AppDestination> orderedDestinations(const std::optional<std::string>& saved);

// The rail's reorder rule: the entry at oldIndex moves to newIndex, where newIndex counts the places
// before the entry is removed. Returns the new list.
std::vector<AppDestination> reorderDestinations(std::vector<AppDestination> list, int oldIndex, int newIndex);
std::string navOrderText(const std::vector<AppDestination>& list);

// Index of the first destination, in the given order, whose path is a prefix of the location's
// path; -1 when there is none.
int selectedDestination(const std::vector<AppDestination>& list, const QString& location);

// A page whose feature has not landed yet: the label over "开发中".
class PlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  explicit PlaceholderPage(const QString& label, QWidget* parent = nullptr);
};

class Router : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kInitialLocation = "/accounts";
  explicit Router(QObject* parent = nullptr);
  const QString& location() const { return location_; }
  // Replaces the location with one of the eight paths; other paths are ignored (no such route).
  void go(const QString& path);

 signals:
  void locationChanged(const QString& location);

 private:
  QString location_;
};

}  // namespace vellumar
