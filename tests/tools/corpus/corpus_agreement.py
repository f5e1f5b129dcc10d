#!/usr/bin/env python3
"""Every file of a corpus read by ostrel and by the openssl command line, compared.

Usage: corpus_agreement.py --ostrel OSTREL [--jobs N] [--verbose] DIR...

Each file under the DIRs is read twice: as certificates (`ostrel cert show --json`
against `openssl x509`, every certificate of a PEM bundle) and as a CRL (`ostrel crl show
--json` against `openssl crl`). Compared: serials (the normal form, which is what
`openssl x509 -serial` prints), validity times and CRL updates as instants (a missing
next update on both sides), subject and issuer as RFC 4514 text (`-nameopt
RFC2253,-esc_msb`), the CRL's entries (serial, revocation date, reason) in order and
their count, the text output (exit status and errors as with --json; crl show's entry
count and next update), and refusals: openssl cannot read the file exactly when ostrel
exits 2 with an error that names the file. A PKCS#7 is read as the certificates it
bundles (`openssl pkcs7 -print_certs`). A PEM file without a block of the kind asked
for must be refused by ostrel with "PEM block 'LABEL' is not a certificate" (or "a
CRL"), LABEL the first block's. The few reasoned exceptions, files openssl reads that
the tool refuses by a rule of its own, are in ALLOWED below. Prints a summary and every
disagreement (file, reading, field, both answers); exits 1 when there is one.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
from fractions import Fraction

MONTHS = {m: i + 1 for i, m in enumerate(
    "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split())}

# The reasons as `openssl crl -text` names them, and their RFC 5280 names.
REASONS = {
    "Unspecified": "unspecified", "Key Compromise": "keyCompromise",
    "CA Compromise": "cACompromise", "Affiliation Changed": "affiliationChanged",
    "Superseded": "superseded", "Cessation Of Operation": "cessationOfOperation",
    "Certificate Hold": "certificateHold", "Remove From CRL": "removeFromCRL",
    "Privilege Withdrawn": "privilegeWithdrawn", "AA Compromise": "aACompromise",
}

# The PEM labels under which openssl reads each kind.
CERT_LABELS = {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"}
# The labels of PKCS#7, which the tool reads as a bundle of certificates.
PKCS7_LABELS = {b"PKCS7", b"PKCS #7 SIGNED DATA", b"CMS"}
CRL_LABELS = {"X509 CRL"}

NAMEOPT = ["-nameopt", "RFC2253,-esc_msb"]
# How openssl starts a general name it decoded (anything else is a dump of the bytes).
GENERAL_NAME = r"(othername|email|DNS|X400Name|DirName|EdiPartyName|URI|IP Address|Registered ID):"
BEGIN_LINE = re.compile(rb"^-----BEGIN ([^\r\n]*?)-----[ \t\r]*$", re.M)
# A time in the one form RFC 5280 allows for each type.
STRICT_TIME = {"UTCTIME": re.compile(r"\d{12}Z"), "GENERALIZEDTIME": re.compile(r"\d{14}Z")}


def days_from_civil(year, month, day):
    year -= month <= 2
    era = (year if year >= 0 else year - 399) // 400
    yoe = year - era * 400
    doy = (153 * (month + (-3 if month > 2 else 9)) + 2) // 5 + day - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


def instant(year, month, day, hour, minute, second):
    """Seconds since 1970 (UTC) as an exact number; second may carry a fraction."""
    return (days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60
            + Fraction(second))


def openssl_time(text):
    """An instant from openssl's "Jan  1 00:00:00[.5] 2050 GMT"; None for a time that
    openssl could not read ("Bad time value"); "NONE" stays "NONE"."""
    text = text.strip()
    if text == "NONE":
        return "NONE"
    m = re.fullmatch(r"(\w{3}) +(\d+) (\d\d):(\d\d):(\d\d(?:\.\d+)?) (\d+) GMT", text)
    if not m or m.group(1) not in MONTHS:
        return None
    return instant(int(m.group(6)), MONTHS[m.group(1)], int(m.group(2)), int(m.group(3)),
                   int(m.group(4)), m.group(5))


def ostrel_time(text):
    if text is None:
        return "NONE"
    m = re.fullmatch(r"(\d{4,})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)Z", str(text))
    if not m:
        return "unparsed: " + str(text)
    return instant(*(int(g) for g in m.groups()))


def show_time(value):
    if not isinstance(value, Fraction):
        return str(value)
    seconds = value.numerator // value.denominator
    days, rest = divmod(seconds, 86400)
    # civil_from_days
    z = days + 719468
    era = (z if z >= 0 else z - 146096) // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    day = doy - (153 * mp + 2) // 5 + 1
    month = mp + 3 if mp < 10 else mp - 9
    year = yoe + era * 400 + (month <= 2)
    frac = value - seconds
    text = "%04d-%02d-%02dT%02d:%02d:%02d" % (year, month, day, rest // 3600, rest // 60 % 60,
                                             rest % 60)
    return text + (" and %s s" % frac if frac else "") + "Z"


def run(args, data=None):
    """(exit status, stdout text, stderr text) of a command: UTF-8, any other byte kept
    as a surrogate escape, so that nothing is lost or made equal in comparison."""
    p = subprocess.run(args, input=data, capture_output=True,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
    return (p.returncode, p.stdout.decode("utf-8", "surrogateescape"),
            p.stderr.decode("utf-8", "surrogateescape"))


def joined_lines(text):
    """openssl's output with its long-serial continuations ("\\" at a line's end)
    joined."""
    return text.replace("\\\n", "").split("\n")


def fields(lines):
    out = {}
    for line in lines:
        key, sep, value = line.partition("=")
        if sep and key not in out:
            out[key] = value
    return out


def pem_blocks(text):
    """The PEM blocks of openssl's own output, in order."""
    return re.findall(r"^-----BEGIN CERTIFICATE-----\n.*?^-----END CERTIFICATE-----\n", text,
                      re.S | re.M)


class Answer:
    """What one program made of one file read as one kind."""

    def __init__(self, refused=None, items=None, loose=None, broken=None, pkcs7_more=None):
        self.refused = refused  # None, or the reason for refusing
        self.items = items or []
        # What openssl shows of the file that the tool has rules of its own for: times
        # not in RFC 5280's form, CRL entry extensions that do not decode or come twice,
        # a PKCS#7 that holds more than certificates (CRLs, signers).
        self.loose = loose or []
        self.broken = broken or []
        self.pkcs7_more = pkcs7_more or []


# ---- openssl ---------------------------------------------------------------------------

def openssl_cert_fields(pem_or_der, form):
    """The fields of the one certificate given (bytes), or the reason it is refused."""
    status, out, err = run(["openssl", "x509", "-inform", form, "-noout", "-serial",
                            "-startdate", "-enddate", "-subject", "-issuer"] + NAMEOPT,
                           pem_or_der)
    if status != 0:
        return None, "openssl x509 -inform %s: %s" % (form, err.strip().split("\n")[-1])
    f = fields(joined_lines(out))
    item = {
        "serial": f.get("serial"),
        "not_before": openssl_time(f.get("notBefore", "")),
        "not_after": openssl_time(f.get("notAfter", "")),
        "subject": f.get("subject"),
        "issuer": f.get("issuer"),
    }
    for key in ("not_before", "not_after"):
        # The tool's rule: a time that does not parse makes the file malformed, where
        # openssl only prints "Bad time value". Counted as openssl not reading it.
        if item[key] is None:
            return None, "openssl x509: %s=%s" % (
                "notBefore" if key == "not_before" else "notAfter",
                f.get("notBefore" if key == "not_before" else "notAfter"))
    return item, None


def der_of(pem_or_der, form, kind):
    status, out, _ = run(["openssl", kind, "-inform", form, "-outform", "DER"], pem_or_der)
    return out.encode("utf-8", "surrogateescape") if status == 0 else b""


def loose_times(der):
    """The times of a DER item that are not in RFC 5280's form, as openssl asn1parse
    shows them ("UTCTIME:300101000000+0100")."""
    if not der:
        return []
    _, out, _ = run(["openssl", "asn1parse", "-inform", "DER"], der)
    loose = []
    for m in re.finditer(r"prim: (UTCTIME|GENERALIZEDTIME) *:(.*)", out):
        if not STRICT_TIME[m.group(1)].fullmatch(m.group(2)):
            loose.append(m.group(1) + ":" + m.group(2))
    return loose


def pem_answer(blocks):
    """The certificates of openssl's PEM output."""
    items, loose = [], []
    for block in blocks:
        item, reason = openssl_cert_fields(block.encode("utf-8", "surrogateescape"), "PEM")
        if reason:
            return Answer(refused=reason)
        items.append(item)
        loose += loose_times(der_of(block.encode("utf-8", "surrogateescape"), "PEM", "x509"))
    return Answer(items=items, loose=loose)


def openssl_pkcs7(path, form):
    """The certificates of a PKCS#7 (a PEM file's first block) as openssl pkcs7
    -print_certs reads them, with what else it holds (CRLs, signers); None when openssl
    does not read it as PKCS#7."""
    status, out, _ = run(["openssl", "pkcs7", "-inform", form, "-print_certs", "-in", path])
    if status != 0:
        return None
    answer = pem_answer(pem_blocks(out))
    _, printed, _ = run(["openssl", "pkcs7", "-inform", form, "-print", "-noout", "-in", path])
    if "-----BEGIN X509 CRL-----" in out:
        answer.pkcs7_more.append("CRLs")
    if re.search(r"signer_info:\n +[^ <]", printed):
        answer.pkcs7_more.append("signers")
    return answer


def openssl_certificates(path, data):
    """Every certificate openssl reads from the file: a PEM file's through crl2pkcs7
    (which collects each certificate block of it, as a bundle is read), DER through
    x509 -inform DER; a PKCS#7 (PEM, a file of one block, or DER) through pkcs7
    -print_certs."""
    reasons = []
    if set(BEGIN_LINE.findall(data)) & PKCS7_LABELS:
        answer = openssl_pkcs7(path, "PEM")
        if answer is not None:
            return answer
    if b"-----BEGIN " in data:
        status, out, err = run(["openssl", "crl2pkcs7", "-nocrl", "-certfile", path])
        if status == 0:
            status, out, err = run(["openssl", "pkcs7", "-print_certs"], out.encode(
                "utf-8", "surrogateescape"))
        blocks = pem_blocks(out) if status == 0 else []
        if blocks:
            return pem_answer(blocks)
        reasons.append("openssl crl2pkcs7 -certfile: " + (
            err.strip().split("\n")[-1] if status else "no certificate"))
    item, reason = openssl_cert_fields(data, "DER")
    if reason and b"-----BEGIN " not in data:
        answer = openssl_pkcs7(path, "DER")
        if answer is not None:
            return answer
    if reason:
        return Answer(refused="; ".join(reasons + [reason]))
    return Answer(items=[item], loose=loose_times(der_of(data, "DER", "x509")))


def openssl_crl(path, data):
    forms = ["PEM", "DER"] if b"-----BEGIN " in data else ["DER", "PEM"]
    reasons = []
    for form in forms:
        status, out, err = run(["openssl", "crl", "-inform", form, "-in", path, "-noout",
                                "-lastupdate", "-nextupdate", "-issuer", "-text"] + NAMEOPT)
        if status != 0:
            reasons.append("openssl crl -inform %s: %s" % (form, err.strip().split("\n")[-1]))
            continue
        lines = joined_lines(out)
        f = fields(lines[:3])
        crl = {"issuer": f.get("issuer"), "this_update": openssl_time(f.get("lastUpdate", "")),
               "next_update": openssl_time(f.get("nextUpdate", ""))}
        entries, broken = [], []
        seen = set()  # the entry extensions of the current entry
        reason_next = issuer_next = False
        for line in lines[3:]:
            if line.startswith("    Serial Number: "):
                entries.append({"serial": line[19:].strip(), "revocation_date": None,
                                "reason": "unspecified"})
                seen = set()
            elif line.startswith("        Revocation Date: ") and entries:
                entries[-1]["revocation_date"] = openssl_time(line[25:])
                if entries[-1]["revocation_date"] is None:
                    # Counted as openssl not reading it, as for certificates.
                    return Answer(refused="openssl crl: revocation date " + line[25:])
            elif line.startswith(("            X509v3 CRL Reason Code:",
                                  "            X509v3 Certificate Issuer:")):
                name = line.split(":")[0].strip()
                if name in seen:
                    broken.append("entry %d: %s twice" % (len(entries), name))
                seen.add(name)
                reason_next, issuer_next = "Reason" in name, "Issuer" in name
            elif reason_next and entries:
                reason_next = False
                text = line.strip()
                entries[-1]["reason"] = REASONS.get(text, "reason " + text)
                # openssl prints a reason it cannot decode as a dump, one beyond an int
                # as its number.
                if text not in REASONS and not (re.fullmatch(r"-?\d+", text) and
                                                -2**31 <= int(text) < 2**31):
                    broken.append("entry %d: reason %s" % (len(entries), text))
            elif issuer_next and entries:
                issuer_next = False
                if not re.match(GENERAL_NAME, line.strip()):
                    broken.append("entry %d: certificate issuer %s" % (len(entries), line.strip()))
        for key, name in (("this_update", "lastUpdate"), ("next_update", "nextUpdate")):
            if crl[key] is None:
                return Answer(refused="openssl crl: %s=%s" % (name, f.get(name)))
        crl["entries"] = entries
        return Answer(items=[crl], loose=loose_times(der_of(data, form, "crl")), broken=broken)
    return Answer(refused="; ".join(reasons))


# ---- ostrel ----------------------------------------------------------------------------

def ostrel_read(ostrel, command, path):
    """(answer, --json exit status, its standard error, the text run's (status, out, err))."""
    status, out, err = run([ostrel, command, "show", "--json", path])
    text = run([ostrel, command, "show", path])
    if status == 2:
        return Answer(refused=err.strip()), status, err, text
    if status not in (0, 1):
        return Answer(refused="exit status %d: %s" % (status, err.strip())), status, err, text
    try:
        doc = json.loads(out)
    except ValueError as e:
        return Answer(items=[{"json": "not JSON (%s)" % e}]), status, err, text
    if command == "cert":
        items = [{"serial": c.get("serial"), "not_before": ostrel_time(c.get("not_before")),
                  "not_after": ostrel_time(c.get("not_after")), "subject": c.get("subject"),
                  "issuer": c.get("issuer")} for c in doc.get("certificates", [])]
        return Answer(items=items), status, err, text
    entries = [{"serial": e.get("serial"), "revocation_date": ostrel_time(e.get("revocation_date")),
                "reason": e.get("reason")} for e in doc.get("entries", [])]
    if doc.get("entry_count") != len(entries):
        entries.append({"entry_count": doc.get("entry_count")})
    return Answer(items=[{"issuer": doc.get("issuer"),
                          "this_update": ostrel_time(doc.get("this_update")),
                          "next_update": ostrel_time(doc.get("next_update")),
                          "entries": entries}]), status, err, text


# ---- the tool's own rules -------------------------------------------------------------

def der_item_size(data):
    """The size of the first DER item of data (definite lengths only), or None."""
    if len(data) < 2:
        return None
    length, at = data[1], 2
    if length & 0x80:
        count = length & 0x7F
        if count == 0 or count > 4 or len(data) < 2 + count:
            return None
        length, at = int.from_bytes(data[2:2 + count], "big"), 2 + count
    return at + length


def several_items(data, openssl):
    size = der_item_size(data)
    return b"-----BEGIN " not in data and size is not None and size < len(data)


def loose_time(data, openssl):
    return bool(openssl.loose)


def pkcs7_more(data, openssl):
    return bool(openssl.pkcs7_more)


def pkcs12(data, openssl):
    status, _, _ = run(["openssl", "pkcs12", "-nokeys", "-noout", "-passin", "pass:"], data)
    return status == 0


def broken_entry(data, openssl):
    return bool(openssl.broken)


# (name, test, what ostrel's error must say, reason): where openssl reads a file and
# test(file bytes, openssl's answer) holds, ostrel must refuse it instead (and it is a
# disagreement when it reads it).
ALLOWED = [
    ("more-than-one-item", several_items, re.compile(""),
     # openssl reads DER as a stream: x509 takes the first item and leaves the rest
     # unread, and crl even passes over a certificate to the CRL after it. A DER file is
     # one item; one with bytes after it is not a certificate or CRL, and the tool
     # refuses it rather than guess what the rest was meant to be.
     "a DER file with bytes after its first item"),
    ("broken-entry-extension", broken_entry,
     re.compile(r"entry \d+: the (reasonCode|certificateIssuer) extension (does not decode|"
                r"is repeated)|entry \d+: the reason code is out of range"),
     # An entry whose reason or certificate issuer cannot be known (undecodable, or
     # given twice with two answers) makes OpenSSL mark the whole list invalid when it
     # loads it; openssl crl prints the bytes instead. The tool refuses such a list as
     # malformed, naming the entry: a guessed reason, or an indirect CRL's entries
     # credited to the wrong issuer, would be a wrong answer.
     "a CRL entry whose reasonCode or certificateIssuer does not decode or is repeated"),
    ("loose-time", loose_time, re.compile("is not a valid time"),
     # RFC 5280 4.1.2.5 and 5.1.2.4: UTCTime YYMMDDHHMMSSZ, GeneralizedTime
     # YYYYMMDDHHMMSSZ, nothing else. openssl x509 and crl print fractional seconds,
     # offsets, missing seconds and local times as times, but openssl verify refuses
     # them ("format error in certificate's notAfter field"); the tool makes such a time
     # malformed input everywhere, so that no answer rests on one.
     "a time not in the form RFC 5280 prescribes"),
    ("pkcs7-not-certificates-only", pkcs7_more,
     re.compile(r"is a PKCS#7 bundle that holds CRLs|is a signed PKCS#7 message"),
     # openssl pkcs7 -print_certs prints the certificates of any PKCS#7. The tool takes a
     # PKCS#7 for a bundle of certificates only when that is all it is: one with CRLs
     # would have them go unread where certificates are asked for, and a signed message
     # is not a certificate file; each is refused with the command that extracts them.
     "a PKCS#7 that holds CRLs or signers besides its certificates"),
    ("pkcs12", pkcs12, re.compile(r"is a PKCS#12 file; `openssl pkcs12 "),
     # openssl x509 reads the certificate of a PKCS#12 file that needs no password. The
     # tool reads no PKCS#12 file, which holds private keys: it is refused with the command
     # that extracts its certificates.
     "a PKCS#12 file"),
]


# ---- comparison ------------------------------------------------------------------------

def compare_items(kind, openssl_items, ostrel_items, problems):
    if len(openssl_items) != len(ostrel_items):
        problems.append(("count", len(openssl_items), len(ostrel_items)))
    for index, (a, b) in enumerate(zip(openssl_items, ostrel_items)):
        where = "%s %d " % (kind, index + 1) if len(openssl_items) > 1 else ""
        for key in a:
            if key == "entries":
                continue
            if a[key] != b.get(key):
                problems.append((where + key, show(a[key]), show(b.get(key))))
        if "entries" in a:
            ea, eb = a["entries"], b["entries"]
            if len(ea) != len(eb):
                problems.append(("entry count", len(ea), len(eb)))
            for n, (x, y) in enumerate(zip(ea, eb)):
                for key in x:
                    if x[key] != y.get(key):
                        problems.append(("entry %d %s" % (n + 1, key), show(x[key]),
                                         show(y.get(key))))


def compare_crl_text(text, crl, problems):
    """The text of crl show: its entry count and next update, and a line per entry."""
    status, out, err = text
    lines = out.split("\n")[:-1] if out.endswith("\n") else out.split("\n")
    count = [l[len("Entries: "):] for l in lines if l.startswith("Entries: ")]
    next_update = [l[len("Next update: "):] for l in lines if l.startswith("Next update: ")]
    entries = len(crl["entries"])
    if status != 0 or count != [str(entries)]:
        problems.append(("text: Entries", entries, count or "exit %d: %s" % (status, err)))
    elif len(lines) - 1 - lines.index("Entries: %d" % entries) != entries:
        problems.append(("text: entry lines", entries, len(lines) - 1 - lines.index(
            "Entries: %d" % entries)))
    if (crl["next_update"] == "NONE") != (next_update == ["none"]):
        problems.append(("text: Next update", show(crl["next_update"]), next_update))


def show(value):
    return show_time(value) if isinstance(value, Fraction) else value


def check_file(tool, path):
    """[(reading, field, openssl's answer, ostrel's answer)] for one file, the names of
    the allowed exceptions it met, and what became of each reading."""
    with open(path, "rb") as f:
        data = f.read()
    out, allowed, outcome = [], [], []
    for kind, command, labels, noun in (("certificate", "cert", CERT_LABELS, "certificate"),
                                        ("CRL", "crl", CRL_LABELS, "CRL")):
        openssl = openssl_certificates(path, data) if command == "cert" else openssl_crl(path, data)
        ostrel, status, err, text = ostrel_read(tool, command, path)
        problems = []
        for run_status, run_err in ((status, err), (text[0], text[2])):
            # A crash, or a sanitizer's report, is a fault whatever openssl says.
            if run_status not in (0, 1, 2) or "Sanitizer" in run_err or "runtime error:" in run_err:
                problems.append(("exit", "0, 1 or 2", "exit %d: %s" % (run_status, run_err)))
        # The text output answers alike: the same exit status, the same errors.
        if text[0] != status or text[2] != err:
            problems.append(("text output", "exit status and errors as with --json",
                             "exit %d: %s" % (text[0], text[2].strip())))
        outcome.append("%s %s" % (kind, (
            "read by both" if openssl.refused is None and ostrel.refused is None else
            "refused by both" if openssl.refused and ostrel.refused else "read by one")))
        if openssl.refused is None and ostrel.refused is None:
            outcome[-1] += " (%d)" % len(openssl.items)
        rule = None
        if openssl.refused is None:
            rule = next((r for r in ALLOWED if r[1](data, openssl)), None)
        if rule:
            name, _, message, reason = rule
            if ostrel.refused is None:
                problems.append(("refusal", "reads it, but the tool must refuse " + reason,
                                 "reads it"))
            elif not message.search(err):
                problems.append(("error message", message.pattern, err.strip()))
            else:
                allowed.append("%s (%s)" % (name, kind))
        elif openssl.refused is None and ostrel.refused is None:
            compare_items(kind, openssl.items, ostrel.items, problems)
            if command == "crl":
                compare_crl_text(text, openssl.items[0], problems)
        elif openssl.refused is None:
            problems.append(("refusal", "reads it", "refuses: " + ostrel.refused))
        elif ostrel.refused is None:
            problems.append(("refusal", "refuses: " + openssl.refused, "reads it"))
        else:
            if path not in err:
                problems.append(("error message", "names the file", err.strip()))
            labels_found = [l.decode("latin-1") for l in BEGIN_LINE.findall(data)]
            if labels_found and not set(labels_found) & labels:
                # What was found, or what is wrong with it ("has no END line"); a label
                # of more than 64 characters is cut, with its length.
                label = labels_found[0]
                shown = "'%s' " % label if len(label) <= 64 else "'%s...' (%d characters) " % (
                    label[:64], len(label))
                expected = "PEM block %sis not a %s" % (shown, noun)
                if "PEM block " + shown not in err:
                    problems.append(("error message", expected, err.strip()))
        out += [(kind,) + p for p in problems]
    return out, allowed, outcome


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--ostrel", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("dirs", nargs="+")
    args = parser.parse_args()
    paths = []
    for top in args.dirs:
        if not os.path.isdir(top):
            print("corpus_agreement: %s: not a directory" % top, file=sys.stderr)
            return 2
        for root, dirs, files in os.walk(top):
            dirs.sort()
            paths += [os.path.join(root, name) for name in sorted(files)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda p: check_file(args.ostrel, p), paths))
    disagreements = 0
    allowed_count = {}
    tally = {}
    for path, (problems, allowed, outcome) in zip(paths, results):
        for kind in outcome:
            key = kind.split(" (")[0]
            tally[key] = tally.get(key, 0) + 1
            if key.endswith("read by both"):
                tally[key.split(" ")[0] + "s read"] = tally.get(
                    key.split(" ")[0] + "s read", 0) + int(kind.split("(")[1][:-1])
        if args.verbose:
            print("%s: %s" % (path, "; ".join(outcome)))
        for name in allowed:
            allowed_count[name.split(" ")[0]] = allowed_count.get(name.split(" ")[0], 0) + 1
            if args.verbose:
                print("allowed: %s: %s" % (path, name))
        for kind, field, theirs, ours in problems:
            disagreements += 1
            print("DISAGREE %s: read as %s: %s: openssl (or the rule) %r, ostrel %r" % (
                path, kind, field, theirs, ours))
    print("corpus_agreement: %d files compared, each as certificates and as a CRL (%s); "
          "%d disagreements; allowed exceptions: %s" % (
              len(paths), ", ".join("%s: %d" % kv for kv in sorted(tally.items())),
              disagreements,
              ", ".join("%s %d" % kv for kv in sorted(allowed_count.items())) or "none"))
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
