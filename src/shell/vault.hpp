#pragma once

#include "shell/ipc.hpp"

namespace app_lib::shell {

// The vault operations of the pages: "vault|initialize" (path, password) gives a
// resource id `rid`; "vault|load_client" and "vault|create_client" (rid, client);
// "vault|get_store_record", "vault|remove_store_record" (rid, client, key) and
// "vault|save_store_record" (rid, client, key, value, lifetime) with values as
// arrays of byte values; "vault|save" (rid).
void add_vault_operations(Operations& operations);

}  // namespace app_lib::shell
