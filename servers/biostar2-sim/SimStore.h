#pragma once
// The simulator's data: users, user groups, cards, devices, doors, events and the fixed
// catalogues (event types, Wiegand formats, card types, custom fields). Plain values, so a
// request can work on a copy and the copy replaces the live state only when it is complete.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

using Json = nlohmann::ordered_json;

// Date-times are kept as seconds since 1970-01-01 00:00, read and written "as written" (the
// server's wall clock); an explicit offset in an input is folded in when it is read.
namespace SimTime {
std::optional<int64_t> Parse(const std::string& text); // ISO 8601, "Z", offset or no suffix
std::string V1(int64_t t);                             // 2030-12-31T23:59:00.00Z
std::string V2(int64_t t);                             // 2030-12-31T23:59:00
int64_t FromParts(int y, int mo, int d, int h, int mi, int s);
int Year(int64_t t);
int64_t Now();
} // namespace SimTime

struct SimUserGroup {
    int id = 0;
    std::string name;
    int parentId = 0; // 0: the root
    std::string description;
};

struct SimCustomValue {
    int fieldId = 0;
    std::string item;
};

struct SimUser {
    std::string userId;
    std::string name;
    std::string email;
    std::string phone;
    std::string title;
    std::string department;
    std::string loginId; // only the administrator has one
    int groupId = 1;
    bool disabled = false;
    int64_t start = 0;
    int64_t expiry = 0;
    int64_t lastModified = 1;
    int fingerprints = 0;
    int faces = 0;
    bool pinExists = false;
    std::vector<SimCustomValue> custom;
};

struct SimCard {
    int id = 0;
    std::string cardId; // the number on the card
    int typeId = 0;
    int typeType = 1;
    int wiegandId = 0;
    std::string userId; // empty: not assigned
    bool blocked = false;
};

struct SimTnaKey {
    bool enabled = true;
    std::string label;
};

struct SimDevice {
    std::string id;
    std::string name;
    int typeId = 0;
    std::string typeName;
    int status = 1;
    std::string ip;
    int port = 51211;
    std::string firmware;
    int tzHour = 1;
    int tzHalf = 0;
    bool tzNegative = false;
    int dst = 0;
    int tnaMode = 1;
    int tnaFixedCode = 0;
    bool tnaRequired = false;
    std::vector<SimTnaKey> tnaKeys;
};

struct SimDoor {
    int id = 0;
    std::string name;
    std::string description;
    std::string entryDeviceId;
    int64_t lastOpened = 0; // 0: never opened from the API
};

struct SimEvent {
    int64_t id = 0;
    int64_t datetime = 0;
    int64_t serverDatetime = 0;
    int typeCode = 0;
    std::string userId; // empty: no user
    std::string userName;
    int userGroupId = 0;
    std::string userGroupName;
    std::string deviceId;
    int doorId = 0;
    int tnaKey = 0;
};

struct SimEventType {
    int code;
    const char* name;
    const char* description;
    bool alterable;
    bool enableAlert;
};

struct SimWiegandFormat {
    int id;
    const char* name;
    const char* description;
    int length;
};

struct SimCardType {
    int id;
    const char* name;
    int type;
};

struct SimCustomField {
    int id = 0;
    std::string name;
    int type = 0; // 0: text
    int order = 0;
};

class SimStore {
public:
    // The demo site: nested groups with a few dozen people, the visit-card group, devices, doors,
    // cards and a week of events ending the day before `today`.
    static SimStore Demo(int64_t today);

    Json toJson() const;
    static SimStore fromJson(const Json& j); // throws std::runtime_error naming the fault

    // Look-ups; nullptr when absent.
    const SimUser* user(const std::string& userId) const;
    SimUser* user(const std::string& userId);
    const SimUserGroup* group(int id) const;
    const SimDevice* device(const std::string& id) const;
    SimDevice* device(const std::string& id);
    const SimDoor* door(int id) const;
    SimDoor* door(int id);
    SimCard* card(int id);
    const SimCard* card(int id) const;

    // Groups in tree order (every parent before its children) with their depths.
    std::vector<std::pair<const SimUserGroup*, int>> groupTree() const;
    int depth(int groupId) const;
    bool inSubtree(int groupId, int rootId) const;
    std::vector<const SimCard*> cardsOf(const std::string& userId) const;

    static const std::vector<SimEventType>& EventTypes();
    static const std::vector<SimWiegandFormat>& WiegandFormats();
    static const std::vector<SimCardType>& CardTypes();
    static const SimEventType* EventType(int code);

    std::vector<SimUserGroup> groups;
    std::vector<SimUser> users;
    std::vector<SimCard> cards;
    std::vector<SimDevice> devices;
    std::vector<SimDoor> doors;
    std::vector<SimEvent> events;
    std::vector<SimCustomField> customFields;
    int nextGroupId = 1;
    int nextCardId = 1;
    int64_t nextEventId = 1;
    int64_t modificationCounter = 1;
};

// The visit-card group of the demo data.
constexpr int kDemoVisitCardGroupId = 4;
