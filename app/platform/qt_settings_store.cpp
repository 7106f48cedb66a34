#include "platform/qt_settings_store.h"

#include <QSettings>
#include <QString>

namespace tarvo {
namespace {

QString to_q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

std::string QtSettingsStore::get(const std::string& section, const std::string& key, const std::string& def) {
    QSettings settings("Tarvo", "Tarvo");
    settings.beginGroup(to_q(section));
    if (!settings.contains(to_q(key))) return def;
    return settings.value(to_q(key)).toString().toStdString();
}

int QtSettingsStore::set(const std::string& section, const std::string& key, const std::string& value) {
    QSettings settings("Tarvo", "Tarvo");
    settings.beginGroup(to_q(section));
    settings.setValue(to_q(key), to_q(value));
    settings.endGroup();
    // Written now (Qt replaces the file whole), so a failure is seen by the caller.
    settings.sync();
    return settings.status() == QSettings::NoError ? 0 : 1;
}

}  // namespace tarvo
