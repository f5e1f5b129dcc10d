#!/usr/bin/env python3
"""cert show --json and crl show --json against the openssl command line's -text output.

Usage: show_differential.py --ostrel OSTREL [--jobs N] [--verbose] [--min-certs N]
                            [--extras DIR] PATH...

Every certificate and CRL under the PATHs (folders are walked; a PEM file may hold
several certificates, each compared) is read by `openssl x509 -text` / `openssl crl
-text` and by ostrel. This script parses openssl's text itself and checks that every
extension openssl prints is in ostrel's JSON, in the same order, with the same OID,
criticality and content: general names of every type, key usage bits, extended key
usages, basic constraints, key identifiers, the authority key identifier's issuer and
serial, distribution points (full and relative names, reasons, CRL issuer), access
descriptions, policies and their qualifiers, policy mappings and constraints, inhibit
any policy, name constraints, SCTs (count, log IDs, times), CRL numbers, delta CRL
indicators, issuing distribution points, entry reasons, invalidity dates, certificate
issuers and hold instructions; an extension openssl does not know (printed under its
OID) must have no name in the JSON and the bytes openssl dumps. Also compared: the
SHA-256 and SHA-1 fingerprints (`openssl x509 -fingerprint`), the signature and public
key algorithms, the key size and the curve.

--extras DIR makes a certificate of the test's own there (every kind of extension, two
unknown to libcrypto) and compares it too. Files openssl or ostrel cannot read are left
to the corpus agreement test and only counted. Prints a summary and each disagreement;
exits 1 when there is one, when fewer than --min-certs certificates were compared, or
when no extension unknown to openssl was among them.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys

MONTHS = {m: i + 1 for i, m in enumerate(
    "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split())}

# openssl's heading of each extension it knows, and the OID.
HEADINGS = {
    "X509v3 Basic Constraints": "2.5.29.19", "X509v3 Key Usage": "2.5.29.15",
    "X509v3 Extended Key Usage": "2.5.29.37", "X509v3 Subject Key Identifier": "2.5.29.14",
    "X509v3 Authority Key Identifier": "2.5.29.35",
    "X509v3 Subject Alternative Name": "2.5.29.17",
    "X509v3 Issuer Alternative Name": "2.5.29.18",
    "Authority Information Access": "1.3.6.1.5.5.7.1.1",
    "Subject Information Access": "1.3.6.1.5.5.7.1.11",
    "X509v3 CRL Distribution Points": "2.5.29.31", "X509v3 Certificate Policies": "2.5.29.32",
    "X509v3 Policy Mappings": "2.5.29.33", "X509v3 Policy Constraints": "2.5.29.36",
    "X509v3 Inhibit Any Policy": "2.5.29.54", "X509v3 Name Constraints": "2.5.29.30",
    "CT Precertificate SCTs": "1.3.6.1.4.1.11129.2.4.2", "X509v3 CRL Number": "2.5.29.20",
    "X509v3 Delta CRL Indicator": "2.5.29.27",
    "X509v3 Issuing Distribution Point": "2.5.29.28", "X509v3 Freshest CRL": "2.5.29.46",
    "X509v3 CRL Reason Code": "2.5.29.21", "Invalidity Date": "2.5.29.24",
    "X509v3 Certificate Issuer": "2.5.29.29", "Hold Instruction Code": "2.5.29.23",
    "Netscape Cert Type": "2.16.840.1.113730.1.1", "Netscape Comment": "2.16.840.1.113730.1.13",
    "X509v3 Private Key Usage Period": "2.5.29.16", "setCext-hashedRoot": "2.23.42.7.0",
}

KEY_USAGE = {
    "Digital Signature": "digitalSignature", "Non Repudiation": "nonRepudiation",
    "Key Encipherment": "keyEncipherment", "Data Encipherment": "dataEncipherment",
    "Key Agreement": "keyAgreement", "Certificate Sign": "keyCertSign", "CRL Sign": "cRLSign",
    "Encipher Only": "encipherOnly", "Decipher Only": "decipherOnly",
}

PURPOSES = {
    "TLS Web Server Authentication": "1.3.6.1.5.5.7.3.1",
    "TLS Web Client Authentication": "1.3.6.1.5.5.7.3.2", "Code Signing": "1.3.6.1.5.5.7.3.3",
    "E-mail Protection": "1.3.6.1.5.5.7.3.4", "IPSec End System": "1.3.6.1.5.5.7.3.5",
    "IPSec Tunnel": "1.3.6.1.5.5.7.3.6", "IPSec User": "1.3.6.1.5.5.7.3.7",
    "Time Stamping": "1.3.6.1.5.5.7.3.8", "OCSP Signing": "1.3.6.1.5.5.7.3.9",
    "Any Extended Key Usage": "2.5.29.37.0",
    "Microsoft Server Gated Crypto": "1.3.6.1.4.1.311.10.3.3",
    "Netscape Server Gated Crypto": "2.16.840.1.113730.4.1",
    "Microsoft Encrypted File System": "1.3.6.1.4.1.311.10.3.4",
    "Microsoft Smartcard Login": "1.3.6.1.4.1.311.20.2.2",
    "Microsoft Trust List Signing": "1.3.6.1.4.1.311.10.3.1",
    "Microsoft Commercial Code Signing": "1.3.6.1.4.1.311.2.1.22",
    "Microsoft Individual Code Signing": "1.3.6.1.4.1.311.2.1.21",
    "SSH Client": "1.3.6.1.5.5.7.3.21", "SSH Server": "1.3.6.1.5.5.7.3.22",
}

ACCESS_METHODS = {
    "OCSP": "1.3.6.1.5.5.7.48.1", "CA Issuers": "1.3.6.1.5.5.7.48.2",
    "AD Time Stamping": "1.3.6.1.5.5.7.48.3", "CA Repository": "1.3.6.1.5.5.7.48.5",
}

POLICY_NAMES = {"X509v3 Any Policy": "2.5.29.32.0"}

REASON_FLAGS = {
    "Unused": "unused", "Key Compromise": "keyCompromise", "CA Compromise": "cACompromise",
    "Affiliation Changed": "affiliationChanged", "Superseded": "superseded",
    "Cessation Of Operation": "cessationOfOperation", "Certificate Hold": "certificateHold",
    "Privilege Withdrawn": "privilegeWithdrawn", "AA Compromise": "aACompromise",
}

REASON_CODES = {
    "Unspecified": "unspecified", "Key Compromise": "keyCompromise",
    "CA Compromise": "cACompromise", "Affiliation Changed": "affiliationChanged",
    "Superseded": "superseded", "Cessation Of Operation": "cessationOfOperation",
    "Certificate Hold": "certificateHold", "Remove From CRL": "removeFromCRL",
    "Privilege Withdrawn": "privilegeWithdrawn", "AA Compromise": "aACompromise",
}

HOLD_INSTRUCTIONS = {
    "Hold Instruction None": "1.2.840.10040.2.1",
    "Hold Instruction Call Issuer": "1.2.840.10040.2.2",
    "Hold Instruction Reject": "1.2.840.10040.2.3",
}

# How openssl starts each general name it prints in a list, and the CHOICE it is.
NAME_PREFIXES = [
    ("IP Address:", "iPAddress"), ("Registered ID:", "registeredID"), ("othername:", "otherName"),
    ("email:", "rfc822Name"), ("DNS:", "dNSName"), ("URI:", "uniformResourceIdentifier"),
    ("DirName:", "directoryName"), ("X400Name:", "x400Address"),
    ("EdiPartyName:", "ediPartyName"), ("IP:", "iPAddress"),
]
NAME_START = re.compile(
    r", (?=(?:IP Address|Registered ID|othername|email|DNS|URI|DirName|X400Name|EdiPartyName):)")
OID = re.compile(r"\d+(\.\d+)+")
# The OIDs of the extensions unknown to openssl that were compared (list.append is
# atomic across the worker threads).
UNKNOWN_COMPARED = []


def iso(text):
    """"Nov 14 22:13:20[.123] 2023 GMT" as ISO 8601 ("2023-11-14T22:13:20[.123]Z")."""
    m = re.fullmatch(r"(\w{3}) +(\d+) (\d\d):(\d\d):(\d\d)(\.\d+)? (\d+) GMT", text.strip())
    if not m:
        return None
    return "%04d-%02d-%02dT%s:%s:%s%sZ" % (int(m.group(7)), MONTHS[m.group(1)], int(m.group(2)),
                                           m.group(3), m.group(4), m.group(5), m.group(6) or "")


def hex_digits(text):
    return re.sub(r"[^0-9A-Fa-f]", "", text).upper()


def split_rfc4514(text):
    """The attributes of an RFC 4514 name, most significant (last in the text) first."""
    parts, current, escaped = [], "", False
    for ch in text:
        if escaped:
            current += ch
            escaped = False
        elif ch == "\\":
            current += ch
            escaped = True
        elif ch in ",+":
            parts.append(current)
            current = ""
        else:
            current += ch
    if current or parts:
        parts.append(current)
    return list(reversed(parts))


def name_attributes(text):
    """The attributes of a name as openssl prints it in a general name ("/C=CN/O=Org" or
    "C = CN, O = Org"), most significant first, spaces around '=' removed."""
    text = text.strip()
    if text.startswith("/"):
        parts = re.split(r"/(?=[A-Za-z0-9.]+=)", text[1:])
    else:
        parts = re.split(r"(?:, | \+ )(?=[A-Za-z0-9.]+ = )", text)
    return [re.sub(r"^([A-Za-z0-9.]+) = ", r"\1=", p) for p in parts]


def comparable_attributes(parts):
    """Attribute values without the escapes either form adds."""
    return [re.sub(r"\\(.)", r"\1", p) for p in parts]


def parse_name(text):
    """(CHOICE, value) of one general name printed by openssl."""
    for prefix, kind in NAME_PREFIXES:
        if text.startswith(prefix):
            return kind, text[len(prefix):]
    return "unknown", text


def parse_names(text):
    return [parse_name(part) for part in NAME_START.split(text.strip())] if text.strip() else []


def same_name(printed, json_name):
    """Whether the general name openssl printed is the JSON one; a reason when not."""
    kind, value = printed
    if kind != json_name["type"]:
        return "type %s against %s" % (kind, json_name["type"])
    if kind == "directoryName":
        a = comparable_attributes(name_attributes(value))
        b = comparable_attributes(split_rfc4514(json_name["value"]))
        return None if a == b else "%s against %s" % (a, b)
    if kind == "otherName":
        return None  # openssl prints a few known types by name, others as unsupported
    if kind == "registeredID" and not OID.fullmatch(value):
        return None  # printed by its long name
    if kind in ("x400Address", "ediPartyName"):
        return None  # openssl prints no content
    if value != json_name["value"]:
        return "%r against %r" % (value, json_name["value"])
    return None


def compare_names(printed, names, where, problems):
    if len(printed) != len(names):
        problems.append((where, "%d names %s" % (len(printed), printed),
                         "%d names %s" % (len(names), names)))
        return
    for n, (p, j) in enumerate(zip(printed, names)):
        why = same_name(p, j)
        if why:
            problems.append(("%s name %d" % (where, n + 1), p, why))


def sections(lines, start, indent):
    """The extensions printed from lines[start]: [(heading, critical, value lines)],
    headings at indent, values deeper; stops at the first line less indented."""
    out = []
    for line in lines[start:]:
        depth = len(line) - len(line.lstrip(" "))
        if not line.strip():
            continue
        if depth < indent:
            break
        if depth == indent:
            heading = line.strip()
            critical = heading.endswith(": critical")
            heading = heading[:-len(": critical")] if critical else heading.rstrip(":").rstrip()
            out.append([heading.rstrip(":"), critical, []])
        elif out:
            out[-1][2].append(line[indent + 4:] if depth >= indent + 4 else line.strip())
    return out


def points_from_lines(values):
    """Distribution points from the lines of openssl's print (Full Name / Relative Name /
    Reasons / CRL Issuer blocks), each {"full", "relative", "reasons", "issuer"}."""
    # openssl 3.0 writes no line break between a name and what follows it.
    flat = []
    for v in values:
        flat.extend(re.split(r"(?<=\S) {2,}(?=Reasons:|CRL Issuer:|Only |Indirect CRL)",
                             v.rstrip()))
    points, current, field = [], None, None
    for v in flat:
        s = v.strip()
        if s in ("Full Name:", "Relative Name:") or (s == "Reasons:" and current is None):
            if s != "Reasons:" and (current is None or current.get("full") is not None or
                                    current.get("relative") is not None):
                current = {"full": None, "relative": None, "reasons": None, "issuer": None}
                points.append(current)
            field = {"Full Name:": "full", "Relative Name:": "relative"}.get(s, "reasons")
        elif s in ("Reasons:", "CRL Issuer:"):
            if current is None:
                current = {"full": None, "relative": None, "reasons": None, "issuer": None}
                points.append(current)
            field = "reasons" if s == "Reasons:" else "issuer"
        elif s.startswith(("Only ", "Indirect CRL")):
            field = None  # an issuing distribution point's flags
        elif current is not None and field:
            current[field] = s if current[field] is None else current[field] + ", " + s
        # other lines (IDP flags) are read by the caller
    return points


def compare_point(printed, point, where, problems):
    if printed["full"] is not None:
        compare_names(parse_names(printed["full"]), point.get("full_name", []), where + " full name",
                      problems)
    elif point.get("full_name"):
        problems.append((where + " full name", None, point["full_name"]))
    if printed["relative"] is not None:
        a = comparable_attributes(name_attributes(printed["relative"]))
        b = comparable_attributes(split_rfc4514(point.get("relative_name") or ""))
        if sorted(a) != sorted(b):
            problems.append((where + " relative name", a, b))
    if "reasons" in point or printed["reasons"] is not None:
        want = [REASON_FLAGS.get(r.strip(), r.strip()) for r in printed["reasons"].split(",")] \
            if printed["reasons"] else None
        if want != point.get("reasons"):
            problems.append((where + " reasons", want, point.get("reasons")))
    if printed["issuer"] is not None or point.get("crl_issuer"):
        compare_names(parse_names(printed["issuer"] or ""), point.get("crl_issuer", []),
                      where + " CRL issuer", problems)


def oid_of(text, names):
    text = text.strip()
    return names.get(text, text)


def dump_of(der_hex):
    """The bytes as openssl dumps an unknown extension: printable ASCII and line breaks as
    they are, others '.'."""
    data = bytes.fromhex(der_hex)
    return "".join(chr(b) if 32 <= b < 127 or b in (10, 13) else "." for b in data)


def compare_extension(heading, critical, values, ext, where, problems):
    oid = HEADINGS.get(heading)
    unknown = oid is None and OID.fullmatch(heading)
    if unknown:
        oid = heading
    if oid is None:
        problems.append((where, "an extension openssl calls %r" % heading, ext.get("oid")))
        return
    if ext["oid"] != oid:
        problems.append((where + " OID", oid, ext["oid"]))
        return
    where = "%s %s" % (where, ext.get("name") or oid)
    if ext["critical"] != critical:
        problems.append((where + " critical", critical, ext["critical"]))
    text = " ".join(v.strip() for v in values)
    if "decodes" in ext:
        problems.append((where, "decoded by openssl", "does not decode"))
        return
    # An extension without a method in libcrypto (its OID unknown, or only named) is
    # dumped by openssl: its bytes, printable ones as they are.
    if unknown or (ext.get("printed", "") is None and "hex" not in ext):
        if unknown:
            UNKNOWN_COMPARED.append(oid)
            if ext["name"] is not None:
                problems.append((where + " name", None, ext["name"]))
        printed = "".join(v.strip() for v in values)
        dump = dump_of(ext["der"])
        # openssl writes line breaks in the bytes as they are; the text stops making
        # sense there, so only what comes before the first one is compared.
        cut = re.split(r"[\r\n]", dump)[0]
        if printed not in (dump, cut) and hex_digits(printed) != ext["der"]:
            problems.append((where + " bytes", printed, ext["der"]))
        return
    if oid == "2.5.29.19":
        m = re.fullmatch(r"CA:(TRUE|FALSE)(?:, pathlen:(\d+))?", text)
        want = (m.group(1) == "TRUE", int(m.group(2)) if m and m.group(2) else None) if m else None
        if want != (ext["ca"], ext["path_len"]):
            problems.append((where, text, (ext["ca"], ext["path_len"])))
    elif oid == "2.5.29.15":
        want = [KEY_USAGE.get(w.strip(), w.strip()) for w in text.split(",")] if text else []
        if want != ext["key_usage"]:
            problems.append((where, want, ext["key_usage"]))
    elif oid == "2.5.29.37":
        want = [oid_of(w, PURPOSES) for w in text.split(",")]
        got = [p["oid"] for p in ext["purposes"]]
        if want != got:
            problems.append((where, want, got))
    elif oid == "2.5.29.14":
        if hex_digits(text) != ext["key_id"]:
            problems.append((where, text, ext["key_id"]))
    elif oid == "2.5.29.35":
        key_id, issuer, serial = None, [], None
        for v in values:
            s = v.strip()
            if s.startswith("serial:"):
                serial = hex_digits(s[len("serial:"):])
            elif s.startswith("keyid:"):
                key_id = hex_digits(s[len("keyid:"):])
            elif re.fullmatch(r"([0-9A-F]{2}:)*[0-9A-F]{2}", s):
                key_id = hex_digits(s)
            else:
                issuer.extend(parse_names(s))
        if key_id != ext["key_id"]:
            problems.append((where + " key ID", key_id, ext["key_id"]))
        compare_names(issuer, ext["authority_cert_issuer"], where + " issuer", problems)
        json_serial = ext["authority_cert_serial"]
        # openssl prints the INTEGER's content bytes, a sign byte included.
        if serial is not None and json_serial is not None:
            serial = serial[2:] if serial.startswith("00") and len(serial) > 2 else serial
        if serial != json_serial:
            problems.append((where + " serial", serial, json_serial))
    elif oid in ("2.5.29.17", "2.5.29.18", "2.5.29.29"):
        compare_names(parse_names(text), ext["names"], where, problems)
    elif oid in ("1.3.6.1.5.5.7.1.1", "1.3.6.1.5.5.7.1.11"):
        printed = []
        for v in values:
            method, _, location = v.strip().partition(" - ")
            printed.append((oid_of(method, ACCESS_METHODS), parse_name(location)))
        if len(printed) != len(ext["access"]):
            problems.append((where, printed, ext["access"]))
        for (method, location), access in zip(printed, ext["access"]):
            if method != access["method"]["oid"] and method != access["method"]["name"]:
                problems.append((where + " method", method, access["method"]))
            why = same_name(location, access["location"])
            if why:
                problems.append((where + " location", location, why))
    elif oid in ("2.5.29.31", "2.5.29.46"):
        printed = points_from_lines(values)
        points = ext["distribution_points"]
        if len(printed) != len(points):
            problems.append((where + " points", len(printed), len(points)))
        for n, (p, j) in enumerate(zip(printed, points)):
            compare_point(p, j, "%s point %d" % (where, n + 1), problems)
    elif oid == "2.5.29.32":
        compare_policies(values, ext["policies"], where, problems)
    elif oid == "2.5.29.33":
        want = [tuple(oid_of(x, POLICY_NAMES) for x in pair.split(":")) for pair in
                text.split(", ")]
        got = [(m["issuer_domain"]["oid"], m["subject_domain"]["oid"]) for m in ext["mappings"]]
        if want != got:
            problems.append((where, want, got))
    elif oid == "2.5.29.36":
        m1 = re.search(r"Require Explicit Policy:(\d+)", text)
        m2 = re.search(r"Inhibit Policy Mapping:(\d+)", text)
        want = (int(m1.group(1)) if m1 else None, int(m2.group(1)) if m2 else None)
        got = (ext["require_explicit_policy"], ext["inhibit_policy_mapping"])
        if want != got:
            problems.append((where, want, got))
    elif oid in ("2.5.29.54", "2.5.29.20", "2.5.29.27"):
        if text.startswith("0x"):
            same = hex_digits(text[2:]).lstrip("0") == ext["hex"].lstrip("0")
        else:
            same = text == ext["decimal"]
        if not same:
            problems.append((where, text, (ext["hex"], ext["decimal"])))
    elif oid == "2.5.29.30":
        lists, current = {"permitted": [], "excluded": []}, None
        for v in values:
            s = v.strip()
            if s in ("Permitted:", "Excluded:"):
                current = s[:-1].lower()
            elif current:
                lists[current].append(parse_name(s))
        for key in ("permitted", "excluded"):
            compare_names(lists[key], [t["base"] for t in ext[key]], where + " " + key, problems)
    elif oid == "1.3.6.1.4.1.11129.2.4.2":
        compare_scts(values, ext, where, problems)
    elif oid == "2.5.29.28":
        printed = points_from_lines(values)
        flags = [f.strip() for v in values
                 for f in re.split(r" {2,}(?=Only |Indirect CRL)", v.strip())]
        # The reasons are on the line after "Only Some Reasons:".
        flags = [f + " " + flags[n + 1] if f == "Only Some Reasons:" and n + 1 < len(flags)
                 else f for n, f in enumerate(flags)]
        point = ext["distribution_point"]
        if printed and point is not None:
            compare_point(printed[0], point, where, problems)
        elif bool(printed) != (point is not None):
            problems.append((where + " distribution point", printed, point))
        for label, key in (("Only User Certificates", "only_user_certs"),
                           ("Only CA Certificates", "only_ca_certs"),
                           ("Only Attribute Certificates", "only_attribute_certs"),
                           ("Indirect CRL", "indirect_crl")):
            if (label in flags) != ext[key]:
                problems.append((where + " " + key, label in flags, ext[key]))
        some = [f[len("Only Some Reasons: "):] for f in flags
                if f.startswith("Only Some Reasons:")]
        want = [REASON_FLAGS.get(r.strip(), r.strip()) for r in some[0].split(",")] \
            if some else None
        if want != ext["only_some_reasons"]:
            problems.append((where + " only some reasons", want, ext["only_some_reasons"]))
    elif oid == "2.5.29.21":
        # A code RFC 5280 leaves undefined is printed as its number.
        if re.fullmatch(r"-?\d+", text) and int(text) == ext["reason_code"]:
            pass
        elif REASON_CODES.get(text, text) != ext["reason"]:
            problems.append((where, text, ext["reason"]))
    elif oid == "2.5.29.24":
        if iso(text) != ext["time"]:
            problems.append((where, text, ext["time"]))
    elif oid == "2.5.29.23":
        got = ext["instruction"]["oid"] if ext["instruction"] else None
        if oid_of(text, HOLD_INSTRUCTIONS) != got:
            problems.append((where, text, got))
    else:
        # Known to libcrypto, without a type of ostrel's own: libcrypto's printing.
        printed = " ".join((ext.get("printed") or "").split())
        if printed != " ".join(text.split()):
            problems.append((where + " printed", text, printed))


def compare_policies(values, policies, where, problems):
    printed, current, notice = [], None, None
    for v in values:
        s = v.strip()
        if s.startswith("Policy: "):
            current = {"oid": oid_of(s[len("Policy: "):], POLICY_NAMES), "cps": [],
                       "texts": [], "organizations": [], "numbers": []}
            printed.append(current)
        elif current is None:
            continue
        elif s.startswith("CPS: "):
            current["cps"].append(s[len("CPS: "):])
        elif s.startswith("Explicit Text:"):
            current["texts"].append(s[len("Explicit Text:"):].strip())
        elif s.startswith("Organization:"):
            current["organizations"].append(s[len("Organization:"):].strip())
        elif s.startswith("Number") and ":" in s:
            current["numbers"].append([n.strip() for n in s.split(":", 1)[1].split(",")])
    if len(printed) != len(policies):
        problems.append((where, [p["oid"] for p in printed], [p["oid"] for p in policies]))
        return
    for p, j in zip(printed, policies):
        w = "%s policy %s" % (where, j["oid"])
        if p["oid"] != j["oid"]:
            problems.append((w, p["oid"], j["oid"]))
        cps = [q["cps_uri"] for q in j["qualifiers"] if "cps_uri" in q]
        notices = [q["user_notice"] for q in j["qualifiers"] if "user_notice" in q]
        texts = [n["explicit_text"] for n in notices if n["explicit_text"] is not None]
        organizations = [n["organization"] for n in notices if n["organization"] is not None]
        numbers = [n["numbers"] for n in notices if n["organization"] is not None]
        for key, got in (("cps", cps), ("texts", texts), ("organizations", organizations),
                         ("numbers", numbers)):
            if p[key] != got and not (key == "texts" and all(t == "" for t in p[key])):
                problems.append(("%s %s" % (w, key), p[key], got))


def compare_scts(values, ext, where, problems):
    scts, current, field = [], None, None
    for v in values:
        s = v.strip()
        if s == "Signed Certificate Timestamp:":
            current = {"log_id": "", "timestamp": None}
            scts.append(current)
            field = None
        elif current is None:
            continue
        elif s.startswith("Log ID"):
            current["log_id"] = hex_digits(s.split(":", 1)[1])
            field = "log_id"
        elif s.startswith("Timestamp"):
            current["timestamp"] = iso(s.split(":", 1)[1])
            field = None
        elif ":" in s and not re.fullmatch(r"[0-9A-Fa-f:]+", s):
            field = None
        elif field == "log_id":
            current["log_id"] += hex_digits(s)
    if len(scts) != ext["count"] or len(scts) != len(ext["scts"]):
        problems.append((where + " count", len(scts), ext["count"]))
    for n, (p, j) in enumerate(zip(scts, ext["scts"])):
        if p["log_id"] != j["log_id"]:
            problems.append(("%s SCT %d log ID" % (where, n + 1), p["log_id"], j["log_id"]))
        if p["timestamp"] != j["timestamp"]:
            problems.append(("%s SCT %d time" % (where, n + 1), p["timestamp"], j["timestamp"]))


def compare_extension_lists(printed, extensions, where, problems):
    if len(printed) != len(extensions):
        problems.append((where + " extensions", [p[0] for p in printed],
                         [e["oid"] for e in extensions]))
        return
    for (heading, critical, values), ext in zip(printed, extensions):
        compare_extension(heading, critical, values, ext, where, problems)


def run(args, data=None):
    r = subprocess.run(args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def compare_cert(text, fingerprints, cert, where, problems):
    lines = text.split("\n")
    # The extensions section, then the fields before it.
    start = next((i for i, l in enumerate(lines) if l == "        X509v3 extensions:"), None)
    printed = sections(lines, start + 1, 12) if start is not None else []
    compare_extension_lists(printed, cert["extensions"], where, problems)
    for algorithm, key in (("sha256", "sha256_fingerprint"), ("sha1", "sha1_fingerprint")):
        if hex_digits(fingerprints[algorithm]) != cert[key]:
            problems.append((where + " " + key, fingerprints[algorithm], cert[key]))
    m = re.search(r"\n    Signature Algorithm: (.*)\n", text)
    if m and m.group(1).strip() not in (cert["signature_algorithm"],
                                        cert["signature_algorithm_oid"]):
        problems.append((where + " signature algorithm", m.group(1), cert["signature_algorithm"]))
    m = re.search(r"Public Key Algorithm: (.*)\n", text)
    key = cert["public_key_algorithm"]
    if m and m.group(1).strip() not in (key["name"], key["oid"]):
        problems.append((where + " public key algorithm", m.group(1), key))
    m = re.search(r"Public-Key: \((\d+) bit\)", text)
    if m and int(m.group(1)) != cert["public_key_bits"]:
        problems.append((where + " key size", m.group(1), cert["public_key_bits"]))
    m = re.search(r"ASN1 OID: (\S+)", text)
    if m and m.group(1) != cert["curve"]:
        problems.append((where + " curve", m.group(1), cert["curve"]))


def compare_crl(text, crl, where, problems):
    lines = text.split("\n")
    start = next((i for i, l in enumerate(lines) if l == "        CRL extensions:"), None)
    printed = sections(lines, start + 1, 12) if start is not None else []
    compare_extension_lists(printed, crl["extensions"], where, problems)
    # Each entry's extensions, in list order (the serials and their order are the corpus
    # agreement test's).
    entries = []
    for i, line in enumerate(lines):
        if line.startswith("    Serial Number: "):
            entries.append([])
        elif line == "        CRL entry extensions:" and entries:
            entries[-1] = sections(lines, i + 1, 12)
    if len(entries) != len(crl["entries"]):
        problems.append((where + " entries", len(entries), len(crl["entries"])))
        return
    for n, (exts, entry) in enumerate(zip(entries, crl["entries"])):
        compare_extension_lists(exts, entry["extensions"], "%s entry %d" % (where, n + 1),
                                problems)


# A certificate of the test's own (openssl req): every kind of general name, access
# descriptions, distribution points with reasons and CRL issuer, policies with
# qualifiers, mappings and constraints, name constraints, SCTs, and two extensions
# libcrypto does not know, one of them critical.
EXTRA_CONFIG = """[req]
distinguished_name = dn
[dn]
[ext]
basicConstraints = critical, CA:TRUE, pathlen:1
keyUsage = critical, keyCertSign, cRLSign, nonRepudiation
extendedKeyUsage = codeSigning, OCSPSigning, 1.3.6.1.4.1.99.7
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid:always, issuer:always
subjectAltName = DNS:extra.example, email:x@extra.example, URI:ldap://extra.example/cn=x, IP:192.0.2.7, IP:2001:db8:1::2, RID:1.3.6.1.4.1.99.8, dirName:dir_sect, otherName:1.3.6.1.4.1.311.20.2.3;UTF8:u@extra.example
issuerAltName = DNS:issuer.extra.example
authorityInfoAccess = OCSP;URI:http://ocsp.extra.example/, caIssuers;URI:http://extra.example/ca.der
subjectInfoAccess = caRepository;URI:rsync://repo.extra.example/
crlDistributionPoints = dp_sect, URI:http://extra.example/full.crl
certificatePolicies = 2.5.29.32.0, @pol_sect
policyMappings = 1.3.6.1.4.1.99.1:1.3.6.1.4.1.99.2
policyConstraints = requireExplicitPolicy:0
inhibitAnyPolicy = 1
nameConstraints = permitted;DNS:.extra.example, permitted;dirName:dir_sect, excluded;IP:10.0.0.0/255.0.0.0
1.3.6.1.4.1.11129.2.4.2 = DER:%s
1.3.6.1.4.1.99.50 = critical, DER:04036B6579
1.3.6.1.4.1.99.51 = DER:300602010102017F
[dir_sect]
C = CN
O = Extra Org
CN = Extra Dir
[dp_sect]
fullname = URI:http://extra.example/dp.crl
CRLissuer = dirName:dir_sect
reasons = superseded, certificateHold
[pol_sect]
policyIdentifier = 1.3.6.1.4.1.99.1
CPS.1 = "http://extra.example/cps"
userNotice.1 = @notice_sect
[notice_sect]
explicitText = "Notice text"
organization = "Extra Org"
noticeNumbers = 3, 4
"""


def sct_list_der():
    """An SCT list of two timestamps as the OCTET STRING of the extension's value."""
    scts = b""
    for first in (0x40, 0x60):
        sct = (b"\x00" + bytes(range(first, first + 32)) + (1600000000456).to_bytes(8, "big")
               + b"\x00\x00\x04\x03\x00\x08\x30\x06\x02\x01\x01\x02\x01\x01")
        scts += len(sct).to_bytes(2, "big") + sct
    blob = len(scts).to_bytes(2, "big") + scts
    return ("04%02X" % len(blob)) + blob.hex().upper()


def make_extras(folder):
    """The test's own certificate in folder; returns its path."""
    os.makedirs(folder, exist_ok=True)
    config = os.path.join(folder, "extra.cnf")
    with open(config, "w") as f:
        f.write(EXTRA_CONFIG % sct_list_der())
    cert = os.path.join(folder, "extra.pem")
    status, _, err = run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                          "ec_paramgen_curve:P-384", "-nodes", "-keyout",
                          os.path.join(folder, "extra.key"), "-subj", "/CN=Extra", "-days", "30",
                          "-config", config, "-extensions", "ext", "-out", cert])
    if status != 0:
        raise SystemExit("cannot make the extra certificate: " + err)
    return cert


PEM_BLOCK = re.compile(rb"-----BEGIN ([A-Z0-9 ]+)-----\r?\n.*?-----END \1-----", re.S)


def check_file(tool, path):
    """(certificates compared, CRLs compared, skipped, problems) for one file."""
    with open(path, "rb") as f:
        data = f.read()
    problems, certs, crls, skipped = [], 0, 0, 0
    pem = b"-----BEGIN" in data
    status, out, err = run([tool, "cert", "show", "--json", path])
    # A crash, or a sanitizer's report, is a fault whatever openssl says.
    if status not in (0, 1, 2) or "Sanitizer" in err or "runtime error:" in err:
        problems.append((path + " cert show", "exit 0, 1 or 2", "exit %d: %s" % (status, err)))
    if status in (0, 1) and out:
        listed = json.loads(out)["certificates"]
        if pem:
            blocks = [m.group(0) for m in PEM_BLOCK.finditer(data)
                      if m.group(1) in (b"CERTIFICATE", b"X509 CERTIFICATE",
                                        b"TRUSTED CERTIFICATE")]
            inputs = [([], b + b"\n") for b in blocks]  # on standard input
        else:
            inputs = [(["-inform", "DER", "-in", path], None)]
        if len(inputs) != len(listed):
            skipped += 1  # blocks openssl would read otherwise: the corpus test's concern
        else:
            for n, ((source, stdin), cert) in enumerate(zip(inputs, listed)):
                where = "%s#%d" % (path, n + 1)
                s, text, _ = run(["openssl", "x509", "-noout", "-text"] + source, stdin)
                if s != 0 or "X509v3 extensions:" not in text and cert["extensions"]:
                    skipped += 1
                    continue
                fingerprints = {}
                for algorithm in ("sha256", "sha1"):
                    _, fp, _ = run(["openssl", "x509", "-noout", "-fingerprint", "-" + algorithm]
                                   + source, stdin)
                    fingerprints[algorithm] = fp.split("=", 1)[-1]
                compare_cert(text, fingerprints, cert, where, problems)
                certs += 1
    status, out, err = run([tool, "crl", "show", "--json", path])
    if status not in (0, 1, 2) or "Sanitizer" in err or "runtime error:" in err:
        problems.append((path + " crl show", "exit 0, 1 or 2", "exit %d: %s" % (status, err)))
    if status in (0, 1) and out:
        source = ["-in", path] if pem else ["-inform", "DER", "-in", path]
        s, text, _ = run(["openssl", "crl", "-noout", "-text"] + source)
        if s == 0:
            compare_crl(text, json.loads(out), path, problems)
            crls += 1
        else:
            skipped += 1
    return certs, crls, skipped, problems


def files_under(paths):
    for p in paths:
        if os.path.isdir(p):
            for root, _, names in os.walk(p):
                for name in sorted(names):
                    if name.endswith((".key", ".json", ".cnf", ".csr", ".ext", ".txt", ".hex")):
                        continue
                    yield os.path.join(root, name)
        elif os.path.exists(p):
            yield p
        else:
            print("missing: %s" % p, file=sys.stderr)
            yield None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("--min-certs", type=int, default=1)
    parser.add_argument("--extras", help="folder for the test's own certificate")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args()
    paths = args.paths + ([make_extras(args.extras)] if args.extras else [])
    files = list(files_under(paths))
    if None in files:
        return 1
    totals = [0, 0, 0]
    failures = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for path, (certs, crls, skipped, problems) in zip(
                files, pool.map(lambda p: check_file(args.ostrel, p), files)):
            totals[0] += certs
            totals[1] += crls
            totals[2] += skipped
            failures.extend(problems)
            if args.verbose:
                print("%s: %d certificates, %d CRLs, %d problems" % (path, certs, crls,
                                                                     len(problems)))
    print("%d files: %d certificates and %d CRLs compared, %d readings left to the corpus "
          "test, %d disagreements" % (len(files), totals[0], totals[1], totals[2],
                                      len(failures)))
    for where, openssl, ostrel in failures[:200]:
        print("%s\n  openssl: %s\n  ostrel:  %s" % (where, openssl, ostrel))
    if not UNKNOWN_COMPARED:
        print("no extension unknown to openssl was compared")
        return 1
    if totals[0] < args.min_certs:
        print("only %d certificates compared, expected at least %d" % (totals[0],
                                                                        args.min_certs))
        return 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
