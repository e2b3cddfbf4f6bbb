#pragma once
// Builders of the fixed datasets that the business operations exchange. Each returns a new,
// empty dataset with its fields in the order given (text sizes in characters).

#include "common/dataset.h"

namespace zant {

//! The request-info packet: ComputerID, StoreID, Machine, UserID, UserAuthID, Register.
DataSet CreateRIDDataSet();
//! One on-account credit operation (StoreNumber ... ExternalId).
DataSet CreateOnAccountDataSet();
//! Virtual wallet amounts earned per sale line: VirtualWalletID, SaleDocumentDetailUUID, Earned.
DataSet CreateVirtualWalletEarnedDataSet();
//! Virtual wallet redemptions: IdCard, VirtualWalletLogUUID, Amount.
DataSet CreateVirtualWalletRedemptionDataSet();
//! Sale lines returned against their parent line: ID, ParentID, ParentUUID, Quantity.
DataSet CreateReturnedLinesDataSet();
//! The loyalty points answer: CardHolder, Balance, CurrentLevel, NextLevel, Message,
//! PendingConfirmation, Authorization, PendingRedemption, FolioTicket.
DataSet CreateLoyaltyResultDataSet();
//! The empty CFDi invoice request packet, with its nested Conceptos, Impuestos and
//! Relations rows.
DataSet CreateCFDiPacketDataSet();

}  // namespace zant
