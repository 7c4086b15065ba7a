// Compresses a file with the independent implementation of the stream
// format, for the interoperability tests.
// Usage: node implode.js INPUT OUTPUT CODING(0|1) DICTIONARY(1024|2048|4096)
'use strict'
const fs = require('node:fs')
const { pipeline } = require('node:stream/promises')
const { implode, stream } = require('node-pkware')

const [input, output, coding, dictionary] = process.argv.slice(2)
const codes = { 1024: 4, 2048: 5, 4096: 6 }
if (!output || !(coding === '0' || coding === '1') || !(dictionary in codes)) {
  console.error('usage: implode.js INPUT OUTPUT CODING(0|1) DICTIONARY(1024|2048|4096)')
  process.exit(2)
}
pipeline(
  fs.createReadStream(input),
  stream.through(implode(Number(coding), codes[dictionary])),
  fs.createWriteStream(output),
).catch((error) => {
  console.error(`implode.js: ${error.message}`)
  process.exit(1)
})
