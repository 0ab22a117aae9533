/*
 * Keeps settings that depend on each other consistent. A setter either raises before it stores
 * anything or adjusts the dependent fields as well: TLS details need a TLS mode, and IPv6 and NAT
 * fast track need the extended data commands.
 */
#include "ftp/IdFTPSettings.h"

namespace quillon {

void TIdFTPSettings::SetUseTLS(TIdUseTLS Value) {
    if (Value == FUseTLS) return;
    // Only the standard ports are exchanged, so a port such as 2121 stays.
    if (Value == utUseImplicitTLS && Port == 21) Port = 990;
    if (FUseTLS == utUseImplicitTLS && Port == 990) Port = 21;
    FUseTLS = Value;
    if (Value == utNoTLSSupport) {
        FDataPortProtection = ftpdpsClear;
        FUseCCC = false;
        FAUTHCmd = tAuto;
    }
}

void TIdFTPSettings::SetAUTHCmd(TAuthCmd Value) {
    if (FUseTLS == utNoTLSSupport) throw EIdFTPNoAUTHWOSSL();
    FAUTHCmd = Value;
}

void TIdFTPSettings::SetUseCCC(bool Value) {
    if (Value && FUseTLS == utNoTLSSupport) throw EIdFTPNoCCCWOEncryption();
    FUseCCC = Value;
}

void TIdFTPSettings::SetDataPortProtection(TIdFTPDataPortSecurity Value) {
    // An unchanged value returns first, so setting clear protection again without TLS does not
    // raise.
    if (Value == FDataPortProtection) return;
    if (FUseTLS == utNoTLSSupport) throw EIdFTPNoDataPortProtectionWOEncryption();
    FDataPortProtection = Value;
}

void TIdFTPSettings::SetUseExtensionDataPort(bool Value) {
    if (!Value && FIPVersion == Id_IPv6) throw EIdFTPMustUseExtWithIPv6();
    if (!Value && FTryNATFastTrack) throw EIdFTPMustUseExtWithNATFastTrack();
    FUseExtensionDataPort = Value;
}

void TIdFTPSettings::SetTryNATFastTrack(bool Value) {
    // Turning it off leaves passive mode and the extended commands on.
    FTryNATFastTrack = Value;
    if (Value) {
        FPassive = true;
        FUseExtensionDataPort = true;
    }
}

void TIdFTPSettings::SetPassive(bool Value) {
    if (!Value && FTryNATFastTrack) throw EIdFTPPassiveMustBeTrueWithNATFT();
    FPassive = Value;
}

void TIdFTPSettings::SetIPVersion(TIdIPVersion Value) {
    FIPVersion = Value;
    if (Value == Id_IPv6) FUseExtensionDataPort = true;
}

} // namespace quillon
