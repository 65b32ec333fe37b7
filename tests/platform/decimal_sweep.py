#!/usr/bin/env python3
"""Cases for the expression engine with the answers of an independent exact model.

Each line is "expression<TAB>value": the value is what the runtime must give, worked out
with Python's decimal module (34 significant digits, halves rounded away from zero): numbers
as their plain digits without trailing zeros, logicals as .T./.F., texts between double
quotes. Amounts are those of a town's register: up to 99,999.99, with cents.

Usage: decimal_sweep.py SEED COUNT (COUNT cases of each kind).
"""
import random
import sys
from decimal import ROUND_DOWN, ROUND_HALF_UP, Context, Decimal, localcontext

RATES = ["0.15", "0.05", "0.25", "0.35", "0.45", "1.5", "2.5", "0.015", "0.125", "1.05",
         "0.0125", "12.5", "0.02", "0.333", "1.1"]


def plain(d):
    """The digits of a decimal without exponent and without trailing zeros after the point."""
    if d == 0:
        return "0"
    text = format(d, "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def amount(rng, cents_max=9999999):
    return Decimal(rng.randint(1, cents_max)).scaleb(-2)


def lit(d):
    """A literal of the expression syntax: a negative number in brackets."""
    return f"({d})" if d < 0 else str(d)


def str_of(d, width, decimals):
    """STR(d, width, decimals): rounded half away from zero, right-aligned, asterisks when too long."""
    q = d.quantize(Decimal(1).scaleb(-decimals), rounding=ROUND_HALF_UP)
    if q == 0:
        q = abs(q)
    text = format(q, "f")
    return ("*" * width) if len(text) > width else text.rjust(width)


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    out = []
    with localcontext(Context(prec=34, rounding=ROUND_HALF_UP)):
        for _ in range(count):
            a, b = amount(rng), amount(rng)
            if a < b:
                a, b = b, a
            c = a - b
            out.append((f"{a} - {b}", plain(c)))
            out.append((f"{a} - {b} = {c}", ".T."))
            out.append((f"{a} - {b} - {c} = 0", ".T."))
            out.append((f"{a} - {b} - {c} > 0", ".F."))
            out.append((f"INT(({a} - {b}) * 100)", plain((c * 100).to_integral_value(rounding=ROUND_DOWN))))
            out.append((f"INT(({b} - {a}) * 100)", plain((-c * 100).to_integral_value(rounding=ROUND_DOWN))))
            rate = Decimal(rng.choice(RATES))
            exact = c * rate
            rounded = exact.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)
            out.append((f"ROUND(({a} - {b}) * {rate}, 2)", plain(rounded)))
            out.append((f"STR(({a} - {b}) * {rate}, 12, 2)", '"' + str_of(exact, 12, 2) + '"'))
            out.append((f"({a} - {b}) * {rate} = {plain(exact)}", ".T."))
            n = rng.randint(2, 8)
            terms = [amount(rng) * rng.choice([1, -1]) for _ in range(n)]
            total = sum(terms, Decimal(0))
            out.append((" + ".join(lit(t) for t in terms), plain(total)))
            out.append((" + ".join(lit(t) for t in terms) + f" = {lit(total)}", ".T."))
            # Remainders keep the dividend's sign with %, the divisor's with MOD.
            m = Decimal(rng.randint(1, 999)).scaleb(-rng.randint(0, 2))
            r = c % m
            out.append((f"({a} - {b}) % {m}", plain(r)))
            out.append((f"MOD(({b} - {a}), {m})", plain((-r + m) if r != 0 else r)))
        # The halves of amounts times rates: the exact product ends in a five just past the
        # cents, and rounds up in magnitude.
        halves = 0
        while halves < count:
            a = amount(rng, 199999)
            rate = Decimal(rng.choice(RATES))
            exact = a * rate
            scaled = exact.scaleb(2)
            if scaled - scaled.to_integral_value(rounding=ROUND_DOWN) != Decimal("0.5"):
                continue
            halves += 1
            sign = rng.choice([1, -1])
            a, exact = a * sign, exact * sign
            out.append((f"{lit(a)} * {rate}", plain(exact)))
            out.append((f"STR({lit(a)} * {rate}, 12, 2)", '"' + str_of(exact, 12, 2) + '"'))
            out.append((f"ROUND({lit(a)} * {rate}, 2)",
                        plain(exact.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP))))
            out.append((f"TRANSFORM({lit(a)} * {rate}, '999999.99')",
                        '"' + str_of(exact, 9, 2) + '"'))
    for expr, value in out:
        print(f"{expr}\t{value}")


if __name__ == "__main__":
    main()
