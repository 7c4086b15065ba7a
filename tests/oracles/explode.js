// Expands a stream with the independent implementation of the format, for
// the interoperability tests. Exits with 1 when the stream is refused.
// Usage: node explode.js INPUT OUTPUT
'use strict'
const fs = require('node:fs')
const { pipeline } = require('node:stream/promises')
const { explode, stream } = require('node-pkware')

const [input, output] = process.argv.slice(2)
if (!output) {
  console.error('usage: explode.js INPUT OUTPUT')
  process.exit(2)
}
pipeline(fs.createReadStream(input), stream.through(explode()), fs.createWriteStream(output)).catch((error) => {
  console.error(`explode.js: ${error.message}`)
  process.exit(1)
})
