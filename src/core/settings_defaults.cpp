#include "core/settings.h"

namespace quarlo {

const Settings::Json& Settings::DEFAULTS() {
    static const Json d = [] {
        Json j = Json::object();
        const Json null;
        const Json empty_list = Json::array();
        const Json empty_map = Json::object();
        j["deck_a"] = null;
        j["deck_b"] = null;
        j["prep_pos"] = null;
        j["rb_tag_key"] = "alt+l";
        j["rb_tag_ready"] = false;
        j["auto_positions"] = true;
        j["pinned"] = false;
        j["swap"] = false;
        j["tg_api_id"] = "";
        j["tg_api_hash"] = "";
        j["tg_remote_app"] = "";
        j["tg_bad_apps"] = empty_list;
        j["tg_db_key"] = "";
        j["tg_login"] = "";
        j["tg_download_dir"] = "";
        j["tg_chat_id"] = null;
        j["tg_chat_title"] = "";
        j["tg_chats"] = empty_list;
        j["tg_days_back"] = 1095;
        j["tg_days_back_chat"] = empty_map;
        j["broadcast_port"] = 28551;
        j["sp_client_id"] = "";
        j["sp_refresh_token"] = "";
        j["yt_api_key"] = "";
        j["popup_size"] = null;
        j["heb_invert"] = "ask";
        j["auto_start"] = true;
        j["splash"] = true;
        j["update_seen"] = "";
        j["report_id"] = "";
        j["report_tech"] = true;
        j["heb_rekordbox_asked"] = false;
        j["privacy_seen"] = "";
        j["tg_terms"] = null;
        j["ocr_offered"] = false;
        j["now_source"] = "auto";
        j["learned_spots"] = empty_map;
        j["hotkey"] = "ctrl+space";
        j["hotkey_on"] = true;
        j["dj_key"] = "tab";
        j["dj_key_on"] = true;
        j["popup_pos"] = null;
        j["traktor_folder"] = "";
        j["rb_xml"] = "";
        j["sources_off"] = empty_list;
        return j;
    }();
    return d;
}

bool Settings::is_credential(std::string_view key) {
    return key == "tg_api_hash" || key == "tg_remote_app" || key == "tg_db_key" || key == "sp_refresh_token" ||
           key == "yt_api_key";
}

}  // namespace quarlo
