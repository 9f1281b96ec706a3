#pragma once
// TDM_AcsAPI: the client of a Biostar2 access-control server's REST API. One instance per process
// holds the session, sends every request on its one reusable HTTP handle and reads every reply.
// A refusal by the server is no failure: it comes back in TResponse. Transport failures, HTTP
// statuses other than 400/401 from 300 up, and replies that are not JSON objects raise AppError.

#include "acs_api/Acs_API2_CustomTypes.h"
#include "acs_api/Acs_API_CustomTypes.h"
#include "platform/HttpClient.h"
#include "platform/JsonUtil.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Outcome of one access-control call. The caller declares it and passes it to the operation.
struct TResponse {
    bool ok = false;    // the reply's "Response" carried "code" "0"
    bool ta_ok = false; // the T&A service's flag; reply checks set it false
    QString code;
    QString message;
    QString endpoint; // "POST " + address + CR LF + body; filled only by addUser on request
};

class TDM_AcsAPI {
public:
    // The transport options (CA file, time-outs) of the deployment; certificates are always verified.
    explicit TDM_AcsAPI(HttpOptions options = {});
    TDM_AcsAPI(const TDM_AcsAPI&) = delete;
    TDM_AcsAPI& operator=(const TDM_AcsAPI&) = delete;

    // ---- Session -------------------------------------------------------------------------------
    // Builds scheme://t_ip:t_port/api/ and scheme://t_ip:t_ta_port/tna/, then logs in by address.
    Json Login(TResponse& response, bool isHTTPS, const QString& t_ip, const QString& t_port, const QString& t_login_id,
               const QString& t_password, const QString& t_ta_port);
    // Stores address and credentials, logs in again; a refusal fails with "Invalid Login".
    Json Login(TResponse& response, const QString& t_url, const QString& t_login_id, const QString& t_password,
               const QString& t_url_ta);
    // Logs in with the stored address and credentials; a refusal comes back in response only.
    Json Login(TResponse& response);
    Json Logout(TResponse& response);

    // Full address as given, with the session header; the reply's JSON text, no outcome check.
    QString Get(const QString& _url);
    QString Post(const QString& _url, const QString& _body);
    // url_ta + _suburl with the T&A session header; the body goes with every method.
    QString taCall(const QString& _suburl, const QString& _body, const QString& _method, bool _formated);

    // ---- Character filters of user fields --------------------------------------------------------
    static QString FieldName_AllowedCharacters(const QString& srcStr);
    static QString FieldPhone_AllowedCharacters(const QString& srcStr);
    static QString FieldEMail_AllowedCharacters(const QString& srcStr);

    // ---- Users -------------------------------------------------------------------------------------
    Json getUsers(TResponse& response, const QString& search_text);
    Json getUsersList(TResponse& response, TUsers& usrs, const QString& search_text);
    Json getUsers(TResponse& response, int group_id, const QString& order_by);
    Json getUsersList(TResponse& response, TUsers& usrs, int group_id, const QString& order_by);
    Json getUsersParams(TResponse& response, const QString& parameters);
    Json getUsersParamsList(TResponse& response, TUsers& usrs, const QString& parameters);
    Json getUser(TResponse& response, TUser& usr, const QString& t_user_id);
    QString getUser(const QString& t_user_id);
    Json putUser(TResponse& response, TUser& usr, bool upg_name, bool upg_email, bool upg_phone, bool upg_user_group_id,
                 bool upg_disabled, bool upg_start_datetime, bool upg_expiry_datetime, bool upg_user_title,
                 bool upg_department);
    Json putUser(TResponse& response, const QString& t_user_id, const QString& field, const QString& value);
    Json putUser(TResponse& response, const QString& t_user_id, const QString& body);
    Json addUser(TResponse& response, TUser& usr, bool _endpoint);
    Json delUser(TResponse& response, const QString& user_id);

    // ---- Custom user fields --------------------------------------------------------------------
    bool assignedCustomUserField(const QString& _cuf_name, QString& _cuf_id);
    QString getCustomUserFields_name_csv();

    // ---- User groups ---------------------------------------------------------------------------
    Json Acs_getUserGroups(TResponse& response, T2UserGroups& userGroups);
    Json getUserGroups(TResponse& response, TUserGroups& userGroups);
    Json addUserGroups(TResponse& response, const QString& t_name, const QString& t_parent_id);
    // Walks up from _userGroupId_from to the group of depth _find_userGroupDepth.
    bool getUserGroupDepth(int _userGroupId_from, int _find_userGroupDepth, int& _userGroupId, QString& _userGroupName);

    // ---- Devices -------------------------------------------------------------------------------
    Json getDevices(TResponse& response, const QString& dev_id);
    Json getDevicesList(TResponse& response, TDevices& devices);
    Json getDevice(TResponse& response, TDevice& device, const QString& dev_id);
    Json putDevice(TResponse& response, const QString& t_device_id, const QString& body);

    // ---- Cards ---------------------------------------------------------------------------------
    Json getCards(TResponse& response, int& total, int offset, int limit);
    // The row of the card whose number is card_id, read into card; no value when on no page.
    std::optional<Json> getCard(TResponse& response, TCard& card, const QString& card_id);
    Json postCard(TResponse& response, int card_type_id, int card_type_type, const QString& card_id,
                  const QString& wiegand_format_id);
    QString postCard(TResponse& response, QString& new_card_id, int card_type_id, int card_type_type, const QString& card_id,
                     const QString& wiegand_format_id);

    // ---- Events --------------------------------------------------------------------------------
    // t_evttyp: event-type ids separated by commas.
    Json getEvents(TResponse& response, TMarcatges& marcatges, const QString& t_datetime_ultim_llegit,
                   const QString& t_device, const QString& t_evttyp, int t_limit, const QString& t_datetime_fins);
    Json getEvents(TResponse& response, TMarcatges& marcatges, const QString& t_dInici, const QString& t_dFi,
                   const QString& t_device, const QString& t_evttyp, bool t_descending);
    // The export file's address, or empty. t_evttyp and t_devices: ids separated by commas, or "all".
    QString getEventsExport(TResponse& response, const QString& t_datetime_inici, const QString& t_datetime_fi,
                            const QString& t_evttyp, const QString& t_devices, int t_limit);
    Json getEventTypes(TResponse& response);
    Json getEventTypesList(TResponse& response, TEventTypes& event_types, const QStringList& filter);

    // ---- Doors and Wiegand formats -------------------------------------------------------------
    Json DoorList(TResponse& response);
    Json DoorList(TResponse& response, std::vector<TIdName>& doors);
    Json DoorOpen(TResponse& response, int door_id);
    Json getWiegandFormats(TResponse& response, TWiegandFormats& wiegandFormats);

    // ---- Read-only state, for callers that show the connection ---------------------------------
    const QString& Url() const { return url; }
    const QString& UrlTa() const { return url_ta; }
    const QString& SessionId() const { return bs_session_id; }
    const QString& LoginId() const { return login_id; }

protected:
    QString bs_ta_session_id; // nothing assigns it: the T&A header goes out empty
    QString url_ta;

private:
    // Sends one request on the shared handle; checks the HTTP status (400/401 pass as replies).
    HttpReply Send(const QByteArray& method, const QString& address, const QByteArray& sessionHeader,
                   const QString& sessionId, const QString* body);
    // url + subPath with the session header, the reply read as a JSON object.
    Json Request(const QByteArray& method, const QString& subPath, const QString* body = nullptr);
    static void CheckResponse(TResponse& response, const Json& reply);
    static Json ReadObject(const HttpReply& reply);
    static void RESTRequestHTTPProtocolError(int status);

    QString bs_session_id;
    QString url;
    QString login_id;
    QString password; // in memory only; never written, logged or put in an error text

    HttpClient RESTClient;
};
