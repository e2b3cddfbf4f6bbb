#pragma once
// The method tables of the POS subjects: each function adds its subject's remote methods
// (one row per method, rpc/method_binder.h) to the local server's table. Every method takes
// the RID first, builds the subject from it, makes one call and returns its result. The
// service's catalogue (app/local_methods.cpp) calls each function once at start-up; each
// throws Exception when one of its names is already registered.
//
// A new subject adds its function here, its table in <subject>_methods.cpp and one line
// in the catalogue.

namespace zant {

class MethodRegistry;

//! The core's shared look-ups: the option definitions (GL_) and the driver code.
void RegisterPosMethods(MethodRegistry& registry);
//! The catalogue query family, the one-table queries included, and the LogMeIn relay.
void RegisterQueryMethods(MethodRegistry& registry);
//! Item look-up, including POS_GetItemsForList/POS_GetItemsForList2.
void RegisterItemMethods(MethodRegistry& registry);
//! Stock queries.
void RegisterStockMethods(MethodRegistry& registry);
//! Price lists (POS_GetPriceList, POS_GetAllPriceList, ...) and offers.
void RegisterPricingMethods(MethodRegistry& registry);
//! Customer look-ups, including POS_GetCustomersForList/POS_GetCustomersForList2.
void RegisterCustomerMethods(MethodRegistry& registry);
//! Document numbering (POS_GetFolio).
void RegisterFolioMethods(MethodRegistry& registry);
//! Loyalty points (POS_PuntosNet*, POS_GetPuntosNetLogs).
void RegisterLoyaltyMethods(MethodRegistry& registry);
//! Prepaid top-ups, deposit reports and prepaid barcodes.
void RegisterPrepaidMethods(MethodRegistry& registry);
//! Sale and credit note saves (POS_SaveSaleDocument, POS_SaveCreditNote).
void RegisterSalesMethods(MethodRegistry& registry);
//! Cancelling a sale (POS_CancelSaleDocument).
void RegisterSaleCancellationMethods(MethodRegistry& registry);
//! Stored sales: a held sale confirmed, a line returned, dispatches followed up, and the sale
//! and dispatch queries.
void RegisterSaleDocumentMethods(MethodRegistry& registry);
//! Inventory documents, orders, transfer receptions and their queries.
void RegisterInventoryDocumentMethods(MethodRegistry& registry);
//! On-account credit (authorisations, documents, balances, advance payments) and virtual
//! wallets.
void RegisterOnAccountMethods(MethodRegistry& registry);
//! CFDi requests, the global invoice of a register and the CFDi relays.
void RegisterCFDiMethods(MethodRegistry& registry);
//! Store services: rink times, time clock, drugstore, passengers and daily to-do lists.
void RegisterStoreServiceMethods(MethodRegistry& registry);
//! Layaways, quotes and store credit (POS_SaveLayawayDocument, POS_SaveQuotePayment, ...).
void RegisterLayawayMethods(MethodRegistry& registry);
//! The cinema data exchange: read and write the workstation's row of the ticketing database.
void RegisterCinemasMethods(MethodRegistry& registry);
//! The smaller store operations: operations on hold, labels, passwords, item combinations
//! and the payment terminals' logs.
void RegisterOperationMethods(MethodRegistry& registry);
//! Cash registers: openings, activities, close-outs, withdrawals, balances and queries.
void RegisterCashMethods(MethodRegistry& registry);

}  // namespace zant
