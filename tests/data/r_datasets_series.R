# Real monthly, quarterly and annual series of R's datasets package, written as series records
# of the input file (title, "NZ YEAR PERIOD MQ", the values eight to a line).
# Rscript tests/data/r_datasets_series.R > tests/data/r_datasets_series.txt
sel <- list(
  AIRPASS = AirPassengers, NOTTEM = nottem, UKDRIVER = UKDriverDeaths,
  SBFRONT = Seatbelts[, "front"], SBREAR = Seatbelts[, "rear"], SBKMS = Seatbelts[, "kms"],
  SBPETROL = Seatbelts[, "PetrolPrice"], SBVAN = Seatbelts[, "VanKilled"], CO2 = co2,
  LDEATHS = ldeaths, MDEATHS = mdeaths, FDEATHS = fdeaths, USACCDTH = USAccDeaths,
  AUSTRES = austres, JOHNSON = JohnsonJohnson, UKGAS = UKgas, NILE = Nile,
  LAKEHURO = LakeHuron, LYNX = lynx, BJSALES = BJsales, WWWUSAGE = WWWusage,
  AIRMILES = airmiles)
for (name in names(sel)) {
  x <- sel[[name]]
  s <- start(x)
  period <- if (length(s) > 1) s[2] else 1
  cat(name, "\n", sep = "")
  cat(length(x), s[1], period, frequency(x), "\n")
  v <- format(as.numeric(x), digits = 10, trim = TRUE)
  for (i in seq(1, length(v), by = 8)) cat(" ", paste(v[i:min(i + 7, length(v))], collapse = " "), "\n", sep = "")
}
