/*
 * Parses the line-fault fields of control requests and applies the current settings to each reply.
 * Every random decision comes from one generator seeded at construction, so the faults that occur
 * depend on the seed and on the order of replies and bytes. A fault limited by replies reverts to
 * the defaults once its count runs out.
 */
#include "line_faults.h"

#include <array>

namespace tarvo::sim {
namespace {

constexpr double kMaxDelayMs = 60000.0;

bool read_probability(const nlohmann::json& request, const char* key, double& value, std::string& error) {
    // An absent key succeeds and leaves the value untouched, so a request can change one chance
    // alone.
    if (!request.contains(key)) return true;
    const auto& field = request.at(key);
    if (!field.is_number() || field.get<double>() < 0.0 || field.get<double>() > 1.0) {
        error = std::string("\"") + key + "\" wants a chance from 0 to 1";
        return false;
    }
    value = field.get<double>();
    return true;
}

}  // namespace

// The seed is XORed with a fixed constant before it seeds the generator.
LineFaults::LineFaults(std::uint64_t seed) : random_(seed ^ 0x6c696e65u) {}

bool LineFaults::is_line_field(const std::string& key) {
    static const std::array<const char*, 7> kFields{"corrupt", "drop", "stray", "delay_ms",
                                                    "unplugged", "replies", "clear"};
    for (const char* field : kFields)
        if (key == field) return true;
    return false;
}

bool LineFaults::read_fields(const nlohmann::json& request, LineFaultSettings& settings, std::string& error) {
    // clear is applied before the other fields, so {"clear":true,"drop":0.1} leaves only the drop
    // chance set; clear false changes nothing.
    if (request.contains("clear")) {
        if (!request.at("clear").is_boolean()) {
            error = "\"clear\" wants true or false";
            return false;
        }
        if (request.at("clear").get<bool>()) settings = LineFaultSettings{};
    }
    if (!read_probability(request, "corrupt", settings.corrupt, error) ||
        !read_probability(request, "drop", settings.drop, error) ||
        !read_probability(request, "stray", settings.stray, error))
        return false;
    if (request.contains("delay_ms")) {
        const auto& field = request.at("delay_ms");
        if (!field.is_number() || field.get<double>() < 0.0 || field.get<double>() > kMaxDelayMs) {
            error = "\"delay_ms\" wants milliseconds from 0 to 60000";
            return false;
        }
        settings.delay_ms = field.get<double>();
    }
    if (request.contains("unplugged")) {
        if (!request.at("unplugged").is_boolean()) {
            error = "\"unplugged\" wants true or false";
            return false;
        }
        settings.unplugged = request.at("unplugged").get<bool>();
    }
    if (request.contains("replies")) {
        const auto& field = request.at("replies");
        if (field.is_null()) {
            settings.replies = -1;
        } else if (field.is_number_integer() && field.get<long long>() >= 1 && field.get<long long>() <= 1000000) {
            settings.replies = field.get<int>();
        } else {
            error = "\"replies\" wants a count from 1 to 1000000, or null for no limit";
            return false;
        }
    }
    return true;
}

bool LineFaults::chance(double probability) {
    // The ends return without a draw, so a chance of 0 or 1 leaves the random sequence untouched.
    if (probability <= 0.0) return false;
    if (probability >= 1.0) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < probability;
}

std::uint8_t LineFaults::random_byte() {
    return static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(random_));
}

LineDelivery LineFaults::deliver(const std::vector<std::uint8_t>& reply) {
    LineDelivery delivery;
    delivery.delay_ms = settings_.delay_ms;
    // A stray byte comes before the reply's first byte and can appear even when the reply is
    // empty.
    if (chance(settings_.stray)) delivery.bytes.push_back(random_byte());
    for (auto value : reply) {
        // Drop is decided first, so a lost byte is never also drawn for corruption.
        if (chance(settings_.drop)) continue;
        if (chance(settings_.corrupt)) {
            // At least one bit flips, so a corrupted byte never equals the one that was sent.
            auto mask = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(random_));
            value = static_cast<std::uint8_t>(value ^ mask);
        }
        delivery.bytes.push_back(value);
    }
    // A count of -1 never counts down. With replies 2, the second delivery ends the limit: every
    // fault returns to its default except unplugged, and this reply has already taken the old
    // delay.
    if (settings_.replies > 0 && --settings_.replies == 0) {
        bool unplugged = settings_.unplugged;
        settings_ = LineFaultSettings{};
        settings_.unplugged = unplugged;
    }
    return delivery;
}

nlohmann::json LineFaults::describe() const {
    nlohmann::json line{{"corrupt", settings_.corrupt}, {"drop", settings_.drop},
                        {"stray", settings_.stray},     {"delay_ms", settings_.delay_ms},
                        {"unplugged", settings_.unplugged}};
    // No limit is reported as null, the same form that read_fields accepts.
    line["replies"] = settings_.replies < 0 ? nlohmann::json(nullptr) : nlohmann::json(settings_.replies);
    return line;
}

}  // namespace tarvo::sim
