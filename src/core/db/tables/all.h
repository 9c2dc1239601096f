#pragma once
// Every row struct of the 21 tables, with their descriptions (db::tableOf<Row>()) and companions.
#include "core/db/tables/accounts.h"
#include "core/db/tables/advice.h"
#include "core/db/tables/history.h"
#include "core/db/tables/investments.h"
#include "core/db/tables/ledgers.h"
#include "core/db/tables/profile.h"
#include "core/db/tables/transactions.h"
